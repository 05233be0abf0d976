// SPDX-License-Identifier: MIT
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "ui/panel/PanelRowModels.h"

#include <QTest>

namespace {

// Builds a discovered VM for the row and group tests. The name does double duty: osFamily turns it
// into operatingSystem, so the name a test picks also picks the group and symbol. The status word
// is stored as given and also mapped to state, which keeps the two in step. With no id passed, one
// is made from the name, "web" giving "{id-web}", so two VMs of the same name would share an id.
ParallelsVM vmNamed(const QString &name, const QString &status = QStringLiteral("stopped"), QString id = {})
{
    ParallelsVM vm;
    vm.id = id.isEmpty() ? QStringLiteral("{id-") + name + QLatin1Char('}') : id;
    vm.name = name;
    vm.status = status;
    vm.state = statusForStatusWord(status);
    vm.operatingSystem = osFamily(name);
    return vm;
}

// Host and Mailpit port are the only parts that decide which launchers work, so they are the only
// ones a test can vary; nullopt means no port. The display name "Dev Box", the VM name "dev-vm"
// and the UUID text differ on purpose of the checks below, which can then tell which of them a
// result used.
ServerDefinition server(const QString &host, std::optional<qint64> mailpit)
{
    ServerDefinition s(QStringLiteral("Dev Box"), QStringLiteral("dev-vm"), QStringLiteral("UUID-OF-VM"), host,
                       QStringLiteral("dev"), 22, QString(), mailpit);
    return s;
}

// "Label" for an enabled button, "-Label" for a disabled one, in order.
QStringList describe(const QList<ActionButtonModel> &actions)
{
    // With the state folded into the text, one list comparison covers which buttons exist, their
    // order and whether each is enabled.
    QStringList out;
    for (const ActionButtonModel &a : actions)
        out << (a.enabled ? a.label : QStringLiteral("-") + a.label);
    return out;
}

} // namespace

// Checks the functions that turn server, VM and selection state into plain row models, without
// building a widget. Qt Test pairs a slot with the one of the same name ending in _data: the data
// slot fills a table, then the test slot runs once for each row and reads the columns by name with
// QFETCH. Column names and types must therefore agree between the two. Cases share no state, since
// each builds its own input through the helpers above.
class TestRowModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusPresentation_data();
    void statusPresentation();
    void actionButtons_data();
    void actionButtons();
    void collapsedRowHasNoActions();
    void actionArgumentsUseVMName();
    void capitalized_data();
    void capitalized();
    void vmRows_data();
    void vmRows();
    void groups_data();
    void groups();
    void groupsKeepListOrderAndExpansion();
    void selectionBar_data();
    void selectionBar();
};

void TestRowModels::statusPresentation_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("green");

    QTest::newRow("checking") << VMStatus::checking() << QStringLiteral("Checking\u2026") << false;
    QTest::newRow("running") << VMStatus::running() << QStringLiteral("Running") << true;
    QTest::newRow("stopped") << VMStatus::stopped() << QStringLiteral("Stopped") << false;
    QTest::newRow("suspended") << VMStatus::suspended() << QStringLiteral("Suspended") << false;
    QTest::newRow("transitioning") << VMStatus::transitioning() << QStringLiteral("Working\u2026") << false;
    // The message is carried by the status but must not leak into the label, which stays the same
    // as for an empty message.
    QTest::newRow("unavailable, message not shown")
        << VMStatus::unavailable(QStringLiteral("prlctl exploded")) << QStringLiteral("Unavailable") << false;
    QTest::newRow("unavailable, empty message")
        << VMStatus::unavailable(QString()) << QStringLiteral("Unavailable") << false;
}

// Builds a collapsed, idle row, so that the status is the only input that changes.
void TestRowModels::statusPresentation()
{
    QFETCH(VMStatus, status);
    QFETCH(QString, label);
    QFETCH(bool, green);
    const ServerRowModel row = serverRowModel(server(QStringLiteral("10.0.0.2"), 8025), status, false, false);
    QCOMPARE(row.statusLabel, label);
    // Compares two truth values: a row with green false accepts whatever other colour the model
    // picks.
    QCOMPARE(row.dot == DotColor::green, green);
    // Guards the table as well as the model: if both were changed to three dots, the label
    // comparison would pass and this one would still fail.
    QCOMPARE(row.statusLabel.contains(QStringLiteral("...")), false);
}

// The rows pin these rules. Stopped offers Start alone, other statuses offer Stop, Restart and
// Force Stop, and the two launchers follow in every case. Busy disables the three power buttons
// but not Start. Restart also needs a running VM. SSH needs a running VM and a host; Mailpit needs
// both of these and a port.
void TestRowModels::actionButtons_data()
{
    QTest::addColumn<VMStatus>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("hasMailpit");
    QTest::addColumn<QStringList>("buttons");

    const QString host = QStringLiteral("10.0.0.2");
    const QString ssh = QStringLiteral("Open SSH in Terminal");
    const QString mail = QStringLiteral("Open Mailpit");
    // The same prefix that describe() puts before a disabled button's label.
    const QString no = QStringLiteral("-");

    QTest::newRow("stopped: Start alone, launchers disabled")
        << VMStatus::stopped() << false << host << true << QStringList{"Start", no + ssh, no + mail};
    QTest::newRow("stopped and busy: Start still enabled")
        << VMStatus::stopped() << true << host << true << QStringList{"Start", no + ssh, no + mail};
    QTest::newRow("running with host and port: all enabled")
        << VMStatus::running() << false << host << true << QStringList{"Stop", "Restart", "Force Stop", ssh, mail};
    QTest::newRow("running, empty host") << VMStatus::running() << false << QString() << true
                                         << QStringList{"Stop", "Restart", "Force Stop", no + ssh, no + mail};
    // The host is tested for being empty and is not trimmed, so three spaces still enable both
    // launchers.
    QTest::newRow("running, host of spaces counts as a host")
        << VMStatus::running() << false << QStringLiteral("   ") << true
        << QStringList{"Stop", "Restart", "Force Stop", ssh, mail};
    QTest::newRow("running, no mailpit port") << VMStatus::running() << false << host << false
                                              << QStringList{"Stop", "Restart", "Force Stop", ssh, no + mail};
    QTest::newRow("running and busy: power disabled, launchers follow their rules")
        << VMStatus::running() << true << host << true
        << QStringList{no + "Stop", no + "Restart", no + "Force Stop", ssh, mail};
    QTest::newRow("suspended: Restart disabled")
        << VMStatus::suspended() << false << host << true
        << QStringList{"Stop", no + "Restart", "Force Stop", no + ssh, no + mail};
    QTest::newRow("unavailable: Stop and Force Stop enabled")
        << VMStatus::unavailable(QStringLiteral("x")) << false << host << true
        << QStringList{"Stop", no + "Restart", "Force Stop", no + ssh, no + mail};
    QTest::newRow("checking") << VMStatus::checking() << false << host << true
                              << QStringList{"Stop", no + "Restart", "Force Stop", no + ssh, no + mail};
    // All five buttons are present and none is enabled. The next row changes busy alone, which
    // shows that busy, not the transitioning status, is what disables Stop and Force Stop.
    QTest::newRow("transitioning and busy: everything but nothing enabled")
        << VMStatus::transitioning() << true << host << true
        << QStringList{no + "Stop", no + "Restart", no + "Force Stop", no + ssh, no + mail};
    QTest::newRow("transitioning, no longer busy: Stop and Force Stop back")
        << VMStatus::transitioning() << false << host << true
        << QStringList{"Stop", no + "Restart", "Force Stop", no + ssh, no + mail};
}

void TestRowModels::actionButtons()
{
    QFETCH(VMStatus, status);
    QFETCH(bool, busy);
    QFETCH(QString, host);
    QFETCH(bool, hasMailpit);
    QFETCH(QStringList, buttons);

    // The table holds a plain bool; here it becomes port 8025 or no port at all.
    const ServerDefinition s = server(host, hasMailpit ? std::optional<qint64>(8025) : std::nullopt);
    const ServerRowModel row = serverRowModel(s, status, busy, true);
    QCOMPARE(describe(row.actions), buttons);
    QCOMPARE(row.chevron, QStringLiteral("chevron.down"));
    QCOMPARE(row.server, s);

    // Each label keeps its one symbol.
    const QHash<QString, QString> symbols{{"Start", "play.fill"},
                                          {"Stop", "stop.fill"},
                                          {"Restart", "arrow.clockwise"},
                                          {"Force Stop", "exclamationmark.triangle"},
                                          {"Open SSH in Terminal", "terminal"},
                                          {"Open Mailpit", "envelope"}};
    // A label missing from the table looks up an empty string, so a new button needs its entry
    // above or this comparison fails as soon as it has a symbol.
    for (const ActionButtonModel &a : row.actions)
        QCOMPARE(a.symbol, symbols.value(a.label));
}

void TestRowModels::collapsedRowHasNoActions()
{
    // Running with a host and a port would give five enabled buttons if expanded, so the empty
    // list can only come from the last argument being false.
    const ServerRowModel row = serverRowModel(server(QStringLiteral("h"), 1), VMStatus::running(), false, false);
    QVERIFY(row.actions.isEmpty());
    QCOMPARE(row.chevron, QStringLiteral("chevron.right"));
    QCOMPARE(row.name, QStringLiteral("Dev Box"));
}

// Takes buttons by position, relying on the order that actionButtons pins: Stop, Restart, Force
// Stop, SSH, Mailpit. A change of order there means new indexes here.
void TestRowModels::actionArgumentsUseVMName()
{
    const ServerDefinition s = server(QStringLiteral("h"), 1);
    const ServerRowModel running = serverRowModel(s, VMStatus::running(), false, true);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside the list would split the QCOMPARE arguments.
    QCOMPARE(powerArguments(running.actions.at(0).power.value(), s), (QStringList{"stop", "dev-vm"}));
    QCOMPARE(powerArguments(running.actions.at(1).power.value(), s), (QStringList{"restart", "dev-vm"}));
    // Force Stop is the stop verb with a flag after the VM name, not a verb of its own.
    QCOMPARE(powerArguments(running.actions.at(2).power.value(), s), (QStringList{"stop", "dev-vm", "--kill"}));
    QCOMPARE(running.actions.at(3).command, ServerCommand::ssh);
    QCOMPARE(running.actions.at(4).command, ServerCommand::mailpit);
    // Launchers carry a command but no power action, so callers must test power before reading it.
    // Start, below, carries both.
    QVERIFY(!running.actions.at(3).power);

    const ServerRowModel stopped = serverRowModel(s, VMStatus::stopped(), false, true);
    QCOMPARE(powerArguments(stopped.actions.at(0).power.value(), s), (QStringList{"start", "dev-vm"}));
    QCOMPARE(stopped.actions.at(0).command, ServerCommand::start);
}

// Each word gets a capital first letter and lower case for the rest, with whitespace left exactly
// as it was.
void TestRowModels::capitalized_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("shown");

    QTest::newRow("running") << "running"
                             << "Running";
    QTest::newRow("upper case") << "RUNNING"
                                << "Running";
    QTest::newRow("unknown") << "unknown"
                             << "Unknown";
    QTest::newRow("two words") << "not running"
                               << "Not Running";
    QTest::newRow("mixed case words") << "sUSPENDED bY uSER"
                                      << "Suspended By User";
    QTest::newRow("whitespace kept") << "  a\tb "
                                     << "  A\tB ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("non-ascii") << QStringLiteral("\u00FCber \u00C9TAT") << QStringLiteral("\u00DCber \u00C9tat");
    // The first letter is a surrogate pair in UTF-16. Upper-casing one QChar at a time would leave
    // it unchanged; the whole code point has to be mapped, U+10428 to U+10400.
    QTest::newRow("astral first letter") << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400x");
}

void TestRowModels::capitalized()
{
    QFETCH(QString, status);
    QFETCH(QString, shown);
    QCOMPARE(capitalizedStatus(status), shown);
}

// The symbol follows from the name by way of osFamily in vmNamed, while text and dot follow from
// the status word.
void TestRowModels::vmRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("integrated");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("green");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("Running any case is green") << "Ubuntu Server"
                                               << "Running" << false << "Running" << true << "server.rack";
    QTest::newRow("RUNNING is green") << "Ubuntu Server"
                                      << "RUNNING" << false << "Running" << true << "server.rack";
    QTest::newRow("stopped is gray") << "Win11"
                                     << "stopped" << true << "Stopped" << false << "desktopcomputer";
    QTest::newRow("unknown is gray") << "Rocky 9"
                                     << "unknown" << false << "Unknown" << false << "desktopcomputer";
    // Case is ignored when looking for "running" but padding is not: the leading space makes the
    // dot non-green and stays in the shown text.
    QTest::newRow("running with padding is not running") << "Debian"
                                                         << " running" << false << " Running" << false << "server.rack";
}

void TestRowModels::vmRows()
{
    QFETCH(QString, name);
    QFETCH(QString, status);
    QFETCH(bool, integrated);
    QFETCH(QString, text);
    QFETCH(bool, green);
    QFETCH(QString, symbol);

    const ParallelsVM vm = vmNamed(name, status);
    // Ticked is fixed at true while integrated varies, so the rows with integrated false would
    // fail if the two flags were swapped.
    const VMRowModel row = vmRowModel(vm, true, integrated);
    QCOMPARE(row.id, vm.id);
    QCOMPARE(row.name, name);
    QCOMPARE(row.statusText, text);
    QCOMPARE(row.dot == DotColor::green, green);
    QCOMPARE(row.integrated, integrated);
    QCOMPARE(row.ticked, true);
    QCOMPARE(row.symbol, symbol);
}

void TestRowModels::groups_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("groups"); // "Group:count:symbol"

    QTest::newRow("none") << QStringList{} << QStringList{};
    // Ubuntu comes first in the input but second in the result, so the order is that of the groups
    // and not of the VMs. Only one of the two Windows-like names counts as Windows; the other
    // falls into Other.
    QTest::newRow("three VMs, three groups in fixed order")
        << QStringList{"Ubuntu Server", "Win11 Dev", "windows-build"}
        << QStringList{"Windows:1:desktopcomputer", "Ubuntu:1:server.rack", "Other:1:desktopcomputer"};
    QTest::newRow("Debian shows server.rack, Rocky desktopcomputer")
        << QStringList{"rocky-9", "debian-12", "Debian Testing"}
        << QStringList{"Debian:2:server.rack", "Rocky Linux:1:desktopcomputer"};
    // "search-api" contains "arch" and "dalmatian" contains "alma", and a match inside a word is
    // enough.
    QTest::newRow("substrings without word boundaries")
        << QStringList{"search-api", "dalmatian"}
        << QStringList{"AlmaLinux:1:desktopcomputer", "Arch Linux:1:desktopcomputer"};
}

void TestRowModels::groups()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, groups);

    QList<ParallelsVM> vms;
    for (const QString &name : names)
        vms << vmNamed(name);
    QStringList shown;
    // Flattens each group to one string, so the comparison also catches a wrong order and a group
    // that should have been left out for having no VMs.
    for (const GroupModel &g : discoveryGroups(vms, {}))
        shown << g.name + QLatin1Char(':') + QString::number(g.vms.size()) + QLatin1Char(':') + g.symbol;
    QCOMPARE(shown, groups);
}

void TestRowModels::groupsKeepListOrderAndExpansion()
{
    const QList<ParallelsVM> vms{vmNamed("ubuntu b"), vmNamed("windows"), vmNamed("Ubuntu a")};
    // A name of a group that is not there is harmless.
    const QList<GroupModel> groups = discoveryGroups(vms, {QStringLiteral("Ubuntu"), QStringLiteral("Gentoo")});
    // Comes before the at() calls below, which need two groups to exist. It also shows that the
    // expanded name "Gentoo" adds no group.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).name, QStringLiteral("Windows"));
    QCOMPARE(groups.at(0).expanded, false);
    QCOMPARE(groups.at(0).chevron, QStringLiteral("chevron.right"));
    QCOMPARE(groups.at(1).expanded, true);
    QCOMPARE(groups.at(1).chevron, QStringLiteral("chevron.down"));
    // In the order of the discovered list, not re-sorted.
    QCOMPARE(groups.at(1).vms, (QList<ParallelsVM>{vms.at(0), vms.at(2)}));

    // Group membership is the exact operatingSystem text.
    ParallelsVM odd = vmNamed("odd");
    // Replaces the text osFamily gave with a lower-case one. It matches no group, and Other does
    // not pick it up, so the VM is in no group at all.
    odd.operatingSystem = QStringLiteral("ubuntu");
    QVERIFY(discoveryGroups({odd}, {}).isEmpty());
}

// Zero and one are the boundary that matters; two shows that the text has no special plural form.
void TestRowModels::selectionBar_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("nothing ticked") << 0 << "0 selected" << false;
    QTest::newRow("one") << 1 << "1 selected" << true;
    QTest::newRow("two") << 2 << "2 selected" << true;
}

void TestRowModels::selectionBar()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    const SelectionBarModel bar = selectionBarModel(count);
    QCOMPARE(bar.countText, text);
    // Select all stays enabled even with nothing ticked, while clear and integrate both need at
    // least one tick.
    QCOMPARE(bar.selectAllEnabled, true);
    QCOMPARE(bar.clearEnabled, enabled);
    QCOMPARE(bar.integrateEnabled, enabled);
}

// Runs on a QCoreApplication, without a GUI application, so the models under test must not come to
// need widgets or a display.
QTEST_GUILESS_MAIN(TestRowModels)
#include "tst_rowmodels.moc"
