// SPDX-License-Identifier: MIT
#include "app/StatusIndicator.h"
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// Checks how server statuses become one indicator colour, a one-line summary and the controller's
// running counts. The table-driven tests write a server list as a string of letters, turn it into
// servers and statuses, and compare the result with the row's expected value. The controller tests
// build a real controller on a fake command runner, change its state directly through a test
// accessor, and compare what it keeps with a fresh walk over its servers. They also check which
// ids its signals name. The list has to be stored, and the environment set, before the controller
// is built from them.
Q_DECLARE_METATYPE(IndicatorColor)

namespace {

// One letter per server, in list order: R running, S stopped, U unavailable, C checking
// (stored), P suspended (paused), T transitioning, - nothing stored for that server.
std::optional<VMStatus> statusOf(QChar code, int index)
{
    // A letter outside the list, '-' included, gives nullopt, so the caller stores nothing. That
    // keeps "no status stored" apart from 'C', which stores an explicit checking status.
    switch (code.toLatin1()) {
    case 'R':
        return VMStatus::running();
    case 'S':
        return VMStatus::stopped();
    case 'U':
        // The index goes into the message, so two unavailable servers hold unequal values: "UU"
        // gives "no VM 0" and "no VM 1". Code that compared whole statuses instead of their kind
        // would show up in those rows.
        return VMStatus::unavailable(QStringLiteral("no VM %1").arg(index));
    case 'C':
        return VMStatus::checking();
    case 'P':
        return VMStatus::suspended();
    case 'T':
        return VMStatus::transitioning();
    default:
        return std::nullopt;
    }
}

struct Scenario {
    QList<ServerDefinition> servers;
    QHash<QUuid, VMStatus> statuses;
};

// `codes` for the servers; `strays` are statuses stored for ids that belong to no server.
Scenario scenario(const QString &codes, const QString &strays)
{
    Scenario s;
    for (int i = 0; i < codes.size(); ++i) {
        ServerDefinition server = makeServer(QStringLiteral("s%1").arg(i));
        // A server is appended below even when it gets no status. For "R-" the result is two
        // servers but only one entry in the hash.
        if (const auto status = statusOf(codes.at(i), i))
            s.statuses.insert(server.id, *status);
        s.servers.append(server);
    }
    for (int i = 0; i < strays.size(); ++i) {
        // Each stray gets a fresh random id, so it cannot match a server made above. It sits in
        // the hash without a list entry, and a correct result ignores it.
        if (const auto status = statusOf(strays.at(i), i))
            s.statuses.insert(QUuid::createUuid(), *status);
    }
    return s;
}

// The counts as a plain walk over the list finds them.
StatusCounts countedByHand(const VireoVMController &vm)
{
    StatusCounts counts;
    counts.servers = int(vm.servers().size());
    for (const ServerDefinition &server : vm.servers()) {
        // The numeric value of the kind is the index into byCase, so the array needs a slot for
        // each value that kind() can return.
        ++counts.byCase[std::size_t(vm.statusFor(server.id).kind())];
        if (vm.busyServers().contains(server.id))
            ++counts.busy;
    }
    return counts;
}

// Gives failure messages a compact form of the counts, with the cases in enum order, so that the
// kept and the walked counts can be compared slot by slot.
QString describe(const StatusCounts &c)
{
    QStringList parts;
    for (int i = 0; i < int(c.byCase.size()); ++i)
        parts << QString::number(c.byCase[std::size_t(i)]);
    return QStringLiteral("servers %1 busy %2 cases [%3]").arg(c.servers).arg(c.busy).arg(parts.join(u' '));
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print colour names instead of bare values. Qt Test releases the returned
// string with delete[], so it must be a qstrdup copy and not the literal itself.
template <> char *toString(const IndicatorColor &color) { return qstrdup(indicatorColorName(color)); }
} // namespace QTest

class TestStatusIndicator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pin down four rules: no servers is gray, all running is green, only stopped or
    // unavailable servers is red, and everything else is orange. One suspended, checking,
    // transitioning or unqueried server is therefore enough for orange. The stray rows show that
    // the server list decides, not the hash.
    void fold_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("strays");
        QTest::addColumn<IndicatorColor>("expected");

        using C = IndicatorColor;
        QTest::newRow("no servers") << ""
                                    << "" << C::gray;
        QTest::newRow("no servers, stray running status") << ""
                                                          << "R" << C::gray;
        // A missing status counts as checking. If it were skipped, "R-" in the next row would come
        // out green although one server is still unknown.
        QTest::newRow("one server not queried yet") << "-"
                                                    << "" << C::orange;
        QTest::newRow("one running, one not queried yet") << "R-"
                                                          << "" << C::orange;
        QTest::newRow("one running") << "R"
                                     << "" << C::green;
        QTest::newRow("all running") << "RRR"
                                     << "" << C::green;
        QTest::newRow("running and stopped") << "RS"
                                             << "" << C::orange;
        QTest::newRow("stopped and running") << "SR"
                                             << "" << C::orange;
        QTest::newRow("running and unavailable") << "RU"
                                                 << "" << C::orange;
        QTest::newRow("all stopped") << "SSS"
                                     << "" << C::red;
        QTest::newRow("stopped and unavailable") << "SU"
                                                 << "" << C::red;
        QTest::newRow("single unavailable") << "U"
                                            << "" << C::red;
        QTest::newRow("unavailable with different messages") << "UU"
                                                             << "" << C::red;
        QTest::newRow("suspended among stopped") << "SPS"
                                                 << "" << C::orange;
        QTest::newRow("suspended alone") << "P"
                                         << "" << C::orange;
        QTest::newRow("checking stored among stopped") << "SCU"
                                                       << "" << C::orange;
        QTest::newRow("transitioning among running") << "RTR"
                                                     << "" << C::orange;
        QTest::newRow("transitioning among unavailable") << "UT"
                                                         << "" << C::orange;
        // Folding over the hash values instead of the servers would see R, R and S here and give
        // orange.
        QTest::newRow("stray stopped does not spoil green") << "RR"
                                                            << "S" << C::green;
        QTest::newRow("stray running does not lift red") << "SU"
                                                         << "RR" << C::red;
        QTest::newRow("stray transitioning does not make red orange") << "S"
                                                                      << "T" << C::red;
    }
    void fold()
    {
        QFETCH(QString, codes);
        QFETCH(QString, strays);
        QFETCH(IndicatorColor, expected);
        const Scenario s = scenario(codes, strays);
        QCOMPARE(indicatorColor(s.servers, s.statuses), expected);
    }

    // What the tooltip says after "Server status".
    void summary_data()
    {
        // The expected texts fix the wording and the order: running, stopped, suspended, working,
        // checking, unavailable. Cases with a count of zero are left out, and a transitioning
        // server is called "working".
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no servers") << ""
                                    << "Server status: no servers";
        QTest::newRow("not queried yet counts as checking") << "--"
                                                            << "Server status: 2 checking";
        QTest::newRow("running and stopped") << "RSR"
                                             << "Server status: 2 running, 1 stopped";
        QTest::newRow("fixed order, not list order") << "SUR"
                                                     << "Server status: 1 running, 1 stopped, 1 unavailable";
        QTest::newRow("all six") << "UCTPSR"
                                 << "Server status: 1 running, 1 stopped, 1 suspended, 1 working, 1 checking, "
                                    "1 unavailable";
        QTest::newRow("unavailable with different messages count together") << "UU"
                                                                            << "Server status: 2 unavailable";
        QTest::newRow("one running") << "R"
                                     << "Server status: 1 running";
    }
    void summary()
    {
        QFETCH(QString, codes);
        QFETCH(QString, expected);
        const Scenario s = scenario(codes, QStringLiteral("RS")); // strays never count
        QList<VMStatus> statuses;
        // Statuses are looked up by walking the servers, so the strays stay out of the list. The
        // fallback to checking does here what statusFor does in the controller, which is why "--"
        // reads as "2 checking".
        for (const ServerDefinition &server : s.servers)
            statuses.append(s.statuses.value(server.id, VMStatus::checking()));
        QCOMPARE(statusSummary(statuses), expected);
    }

    // The controller form reads statusFor, so a server without a stored status is checking,
    // and it follows the controller's current lists.
    void followsController()
    {
        // Sends QStandardPaths to its test locations, so the run stays away from the user's own
        // settings and data folders.
        QStandardPaths::setTestModeEnabled(true);
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b");
        t.storeServers({a, b});
        VireoVMController vm(t.env);

        QCOMPARE(indicatorColor(vm), IndicatorColor::orange);
        ControllerTestAccess(vm).setStatus(a.id, VMStatus::running());
        // Only a has a status so far. b still counts as checking and holds the colour at orange
        // until it runs too.
        QCOMPARE(indicatorColor(vm), IndicatorColor::orange);
        ControllerTestAccess(vm).setStatus(b.id, VMStatus::running());
        QCOMPARE(indicatorColor(vm), IndicatorColor::green);
        ControllerTestAccess(vm).setStatus(a.id, VMStatus::stopped());
        ControllerTestAccess(vm).setStatus(b.id, VMStatus::unavailable("gone"));
        QCOMPARE(indicatorColor(vm), IndicatorColor::red);
        // With the list empty the colour must be gray, whatever statuses were set before.
        ControllerTestAccess(vm).setServers({});
        QCOMPARE(indicatorColor(vm), IndicatorColor::gray);
    }

    // The controller keeps its counts as things change instead of walking the servers for
    // each colour. Random runs of every kind of change, checked after each step against
    // the walk over servers and statuses: lists with repeated ids, statuses of ids that
    // belong to no server, removals, whole-map and whole-set assignments, busy marks, and the
    // list changes that keep the counts without a walk (additions, edits, discovery fill-ins).
    void countsFollowEveryChange_data()
    {
        // Column types must match the streamed values exactly, hence the u suffix on the seeds. A
        // small pool makes repeated ids and changes to the same server frequent, while a large one
        // leaves more servers untouched between changes.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("pool");
        QTest::addColumn<int>("steps");
        QTest::newRow("two ids, long run") << 1u << 2 << 3000;
        QTest::newRow("five ids") << 7u << 5 << 3000;
        QTest::newRow("twelve ids") << 42u << 12 << 3000;
        QTest::newRow("forty ids") << 20240u << 40 << 2000;
    }
    void countsFollowEveryChange()
    {
        QFETCH(quint32, seed);
        QFETCH(int, pool);
        QFETCH(int, steps);
        QStandardPaths::setTestModeEnabled(true);
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        QList<ServerDefinition> ids;
        for (int i = 0; i < pool; ++i)
            ids << makeServer(QStringLiteral("p%1").arg(i));
        // Only part of the pool is listed at first: 3 of 5, 7 of 12, 21 of 40. The rest is left
        // for addServer and setServers to bring in. With a pool of 2 both are listed.
        t.storeServers(ids.mid(0, pool / 2 + 1));
        // An hour is far longer than the run, so no periodic status pass is due between two steps.
        t.env.statusInterval = std::chrono::hours(1);
        VireoVMController vm(t.env);

        // A fixed seed repeats the same sequence of draws, so a failing step number can be reached
        // again.
        QRandomGenerator random(seed);
        const auto anyId = [&] {
            // Now and then an id that no list holds.
            return random.bounded(8) == 0 ? QUuid::createUuid() : ids.at(random.bounded(pool)).id;
        };
        const auto anyStatus = [&] {
            switch (random.bounded(6)) {
            case 0:
                // Two possible messages let an unavailable status be replaced by an unequal one of
                // the same kind, a change that must leave the counts as they were.
                return VMStatus::unavailable(QStringLiteral("m%1").arg(random.bounded(2)));
            case 1:
                return VMStatus::checking();
            case 2:
                return VMStatus::running();
            case 3:
                return VMStatus::stopped();
            case 4:
                return VMStatus::suspended();
            default:
                return VMStatus::transitioning();
            }
        };
        QString last;
        for (int step = 0; step < steps; ++step) {
            // Weights out of 115: 50 setStatus, 10 removeStatus, 5 setStatuses, 10 setServers, 5
            // deleteServers, 10 single busy marks, 10 whole busy sets, and 5 each for add, edit
            // and discovery. With an empty list, the edit draws fall through to the whole busy set
            // and the delete draws to the single busy mark, so no index is drawn from an empty
            // range.
            const int kind = random.bounded(115);
            if (kind >= 100 && kind < 105) {
                vm.addServer(ids.at(random.bounded(pool))); // may already be listed
                last = QStringLiteral("addServer");
            } else if (kind >= 105 && kind < 110 && !vm.servers().isEmpty()) {
                // Edits a copy and keeps its id, so the statuses and busy marks tied to that id
                // still apply and the counts should not move.
                ServerDefinition edited = vm.servers().at(random.bounded(int(vm.servers().size())));
                edited.name += QLatin1Char('+');
                vm.updateServer(edited);
                last = QStringLiteral("updateServer");
            } else if (kind >= 110) {
                // A discovery that fills in the vmUUID of servers set up by VM name.
                QJsonArray found;
                // The three names are drawn independently and may repeat, so one discovery can
                // report the same VM name under different uuids.
                for (int i = 0; i < 3; ++i) {
                    QJsonObject one;
                    one.insert("uuid", QUuid::createUuid().toString());
                    one.insert("name", ids.at(random.bounded(pool)).vmName);
                    one.insert("status", "running");
                    found.append(one);
                }
                vm.applyDiscoveryOutput(QString::fromUtf8(QJsonDocument(found).toJson()));
                last = QStringLiteral("discovery fill-in");
            } else if (kind < 50) {
                // Id and status are drawn in separate statements because C++ leaves the evaluation
                // order of function arguments open. Drawn inside the call, one seed could give
                // different runs with different compilers.
                const QUuid id = anyId();
                const VMStatus status = anyStatus();
                ControllerTestAccess(vm).setStatus(id, status);
                last = QStringLiteral("setStatus");
            } else if (kind < 60) {
                ControllerTestAccess(vm).removeStatus(anyId());
                last = QStringLiteral("removeStatus");
            } else if (kind < 65) {
                QHash<QUuid, VMStatus> map;
                // Ranges from 0 to pool + 1. Zero clears the map, and an id drawn twice keeps its
                // last status, so the map may end up smaller than n.
                const int n = random.bounded(pool + 2);
                for (int i = 0; i < n; ++i) {
                    const QUuid id = anyId();
                    map.insert(id, anyStatus());
                }
                ControllerTestAccess(vm).setStatuses(map);
                last = QStringLiteral("setStatuses");
            } else if (kind < 75) {
                QList<ServerDefinition> list;
                // Can reach pool + 2, and above pool a repeat is certain: four entries from a pool
                // of 2 must share ids. Zero empties the list.
                const int n = random.bounded(pool + 3);
                for (int i = 0; i < n; ++i)
                    list << ids.at(random.bounded(pool)); // repeats allowed
                ControllerTestAccess(vm).setServers(list);
                last = QStringLiteral("setServers");
            } else if (kind < 80 && !vm.servers().isEmpty()) {
                vm.deleteServers({int(random.bounded(int(vm.servers().size())))});
                last = QStringLiteral("deleteServers");
            } else if (kind < 90) {
                // Flips one mark in a copy of the current set, so old and new differ by a single
                // id. The last branch replaces the set without regard to the old one.
                QSet<QUuid> busy = vm.busyServers();
                const QUuid id = anyId();
                if (busy.contains(id))
                    busy.remove(id);
                else
                    busy.insert(id);
                ControllerTestAccess(vm).setBusyServers(busy);
                last = QStringLiteral("setBusyServers (one)");
            } else {
                QSet<QUuid> busy;
                const int n = random.bounded(4);
                for (int i = 0; i < n; ++i)
                    busy.insert(anyId());
                ControllerTestAccess(vm).setBusyServers(busy);
                last = QStringLiteral("setBusyServers (whole)");
            }
            // Comparing after each step stops the test at the first change that breaks the counts.
            // QFAIL returns at once, and last names that change.
            const StatusCounts expected = countedByHand(vm);
            if (!(vm.statusCounts() == expected))
                QFAIL(qPrintable(QStringLiteral("step %1 (%2): kept %3, walked %4")
                                     .arg(step)
                                     .arg(last, describe(vm.statusCounts()), describe(expected))));
            // Also compares the colour taken from the controller with the one folded from its list
            // and hash, so both forms of indicatorColor must agree in every state reached.
            if (indicatorColor(vm) != indicatorColor(vm.servers(), vm.statuses()))
                QFAIL(qPrintable(
                    QStringLiteral("step %1 (%2): colour %3 against %4")
                        .arg(step)
                        .arg(last, QString::fromLatin1(indicatorColorName(indicatorColor(vm))),
                             QString::fromLatin1(indicatorColorName(indicatorColor(vm.servers(), vm.statuses()))))));
        }
    }

    // Views learn which server changed: every assignment of statuses or busyServers names
    // the ids it touched, besides its one changed().
    void serverChangedNamesTheTouchedIds()
    {
        QStandardPaths::setTestModeEnabled(true);
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b"), c = makeServer("c");
        t.storeServers({a, b, c});
        t.env.statusInterval = std::chrono::hours(1);
        VireoVMController vm(t.env);
        // Both spies are attached after construction, so signals sent while the controller was
        // being built are not counted.
        QSignalSpy changed(&vm, &VireoVMController::changed);
        QSignalSpy named(&vm, &VireoVMController::serverChanged);
        // Returns the ids named and the number of changed() signals since the previous call, then
        // clears both spies. Call it once after each change, or signals from two changes run
        // together. The set hides an id named twice.
        const auto names = [&] {
            QSet<QUuid> out;
            for (const QList<QVariant> &args : std::as_const(named))
                out.insert(args.at(0).toUuid());
            named.clear();
            const int notifications = int(changed.count());
            changed.clear();
            return std::make_pair(out, notifications);
        };

        ControllerTestAccess(vm).setStatus(a.id, VMStatus::running());
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id}, 1));
        ControllerTestAccess(vm).setStatus(a.id, VMStatus::running()); // equal value: still told
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id}, 1));
        ControllerTestAccess(vm).removeStatus(a.id);
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id}, 1));

        ControllerTestAccess(vm).setStatuses({{a.id, VMStatus::running()}, {b.id, VMStatus::stopped()}});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id, b.id}, 1));
        ControllerTestAccess(vm).setStatuses({{a.id, VMStatus::running()}, {c.id, VMStatus::stopped()}});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{b.id, c.id}, 1)); // a kept its status
        // Assigning an equal map names no id but still sends one changed(), unlike setStatus
        // above, which names its id even for an equal value.
        ControllerTestAccess(vm).setStatuses({{a.id, VMStatus::running()}, {c.id, VMStatus::stopped()}});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{}, 1));

        ControllerTestAccess(vm).setBusyServers({a.id, b.id});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id, b.id}, 1));
        // Only ids whose mark differs are named: going from {a, b} to {b, c} drops a and adds c,
        // while b stays busy and is not mentioned.
        ControllerTestAccess(vm).setBusyServers({b.id, c.id});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{a.id, c.id}, 1));
        QCOMPARE(vm.statusCounts().busy, 2);

        // A list change sends changed() without naming ids, even though b and c disappear. Their
        // busy marks stop counting with them, so busy falls from 2 to 0, while a is still counted
        // as running.
        ControllerTestAccess(vm).setServers({a});
        QCOMPARE(names(), std::make_pair(QSet<QUuid>{}, 1));
        QCOMPARE(vm.statusCounts().busy, 0);
        QCOMPARE(vm.statusCounts().of(VMStatus::Case::running), 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include must follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStatusIndicator)
#include "tst_statusindicator.moc"
