// SPDX-License-Identifier: MIT
// The Preferences page's list of connections (add, remove, rename, reorder, Add…'s
// dialog), and the server editor's connection picker.
#include "ui/ConnectionsSettings.h"
#include "ui/ServerEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Drives the connections list and the server editor's picker as real widgets. Each row builds a
// fresh widget, loads it with a list, acts on it through its buttons, fields or methods, then
// compares the list, the shown index and the signals sent. A _data slot fills columns that the
// slot of the same name fetches, so column names and types must agree on both sides. Child widgets
// are looked up by object name, which ties the tests to those names.
Q_DECLARE_METATYPE(ConnectionList)
Q_DECLARE_METATYPE(Connection)

namespace {

// The given name must differ from the default one for this URI: the row that renames it to nothing
// expects a changed list.
const Connection kSystem = Connection::libvirt(QStringLiteral("qemu:///system"), QStringLiteral("This computer"));
// Built without a name, so it stands for whatever default the factory gives. These constants are
// made before main() runs, and so before any application object exists.
const Connection kSession = Connection::libvirt(QStringLiteral("qemu:///session"));
const Connection kDevbox = Connection::libvirt(QStringLiteral("qemu+ssh://me@devbox/system"));
const Connection kParallels = Connection::parallels();

// Gives null when no tool button has that name. Callers dereference the result at once, so an
// object name changed in the widget must change here too.
QToolButton *button(QWidget &in, const char *name) { return in.findChild<QToolButton *>(QString::fromLatin1(name)); }

} // namespace

// Qt Test finds the private slots through the meta-object, so declaring a slot here is enough to
// have it run. A slot without a _data partner runs once.
class TestConnectionsSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editing_data();
    void editing();
    void buttonsFollowTheShownConnection_data();
    void buttonsFollowTheShownConnection();
    void addDialog_data();
    void addDialog();
    void anOutsideChangeKeepsTheShownConnection();
    void editorPicker_data();
    void editorPicker();
};

void TestConnectionsSettings::editing_data()
{
    QTest::addColumn<ConnectionList>("start");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("op");
    // The URI for "add" and the new name for "rename"; the button operations ignore it.
    QTest::addColumn<QString>("argument");
    // An empty list is free to serve as this marker because no operation here ends with one: the
    // only connection cannot be removed.
    QTest::addColumn<ConnectionList>("expected"); // empty: nothing changes, nothing emitted
    // Checked in the unchanged rows too, since the shown entry can move while the list stays as it
    // was.
    QTest::addColumn<int>("shownAfter");
    const ConnectionList three{kSystem, kSession, kDevbox};
    QTest::newRow("add a URI") << ConnectionList{kSystem} << 0 << "add"
                               << "qemu:///session" << ConnectionList{kSystem, kSession} << 1;
    // A duplicate is not appended, but the entry already there becomes the shown one: index 0 goes
    // to 1 with no signal.
    QTest::newRow("add a URI listed already") << three << 0 << "add"
                                              << "qemu:///session" << ConnectionList{} << 1;
    // The index stays at 1 and now points at kDevbox, which slid into the gap.
    QTest::newRow("remove the middle one") << three << 1 << "remove"
                                           << "" << ConnectionList{kSystem, kDevbox} << 1;
    // Index 2 no longer exists in a list of two, so the shown index drops to 1.
    QTest::newRow("remove the last one listed") << three << 2 << "remove"
                                                << "" << ConnectionList{kSystem, kSession} << 1;
    QTest::newRow("the only one stays") << ConnectionList{kSystem} << 0 << "remove"
                                        << "" << ConnectionList{} << 0;
    // Spaces around the new name are trimmed, while those inside it stay. The URI and the position
    // are untouched.
    QTest::newRow("rename") << three << 2 << "rename"
                            << "  devbox at home "
                            << ConnectionList{kSystem, kSession,
                                              Connection::libvirt(kDevbox.uri, QStringLiteral("devbox at home"))}
                            << 2;
    // A single space trims to nothing, so the result has to equal a connection built from the URI
    // alone.
    QTest::newRow("rename to nothing: the default name")
        << three << 0 << "rename"
        << " " << ConnectionList{Connection::libvirt(kSystem.uri), kSession, kDevbox} << 0;
    // Setting the name it already has is no edit, so listeners get no signal.
    QTest::newRow("rename to the same name") << three << 0 << "rename"
                                             << "This computer" << ConnectionList{} << 0;
    // The shown index follows the connection that moved: kDevbox goes from 2 to 1 and stays shown.
    QTest::newRow("move up") << three << 2 << "up"
                             << "" << ConnectionList{kSystem, kDevbox, kSession} << 1;
    QTest::newRow("move the first up") << three << 0 << "up"
                                       << "" << ConnectionList{} << 0;
    QTest::newRow("move down") << three << 0 << "down"
                               << "" << ConnectionList{kSession, kSystem, kDevbox} << 1;
    QTest::newRow("move the last down") << three << 2 << "down"
                                        << "" << ConnectionList{} << 2;
}

void TestConnectionsSettings::editing()
{
    QFETCH(ConnectionList, start);
    QFETCH(int, current);
    QFETCH(QString, op);
    QFETCH(QString, argument);
    QFETCH(ConnectionList, expected);
    QFETCH(int, shownAfter);
    ConnectionsSettings settings;
    settings.setConnections(start);
    settings.setCurrentIndex(current);
    // Attached after the set-up calls, so the counts below cover the operation alone.
    QSignalSpy edited(&settings, &ConnectionsSettings::connectionsEdited);
    // Through the buttons where there is one that acts at once; the dialogs' own paths
    // are in the methods they call.
    if (op == QLatin1String("add"))
        settings.addConnection(Connection::libvirt(argument));
    else if (op == QLatin1String("rename"))
        settings.renameCurrent(argument);
    else
        button(settings, op == QLatin1String("remove") ? "removeConnection"
                         : op == QLatin1String("up")   ? "moveConnectionUp"
                                                       : "moveConnectionDown")
            ->click();
    if (expected.isEmpty()) {
        QCOMPARE(edited.size(), 0);
        QCOMPARE(settings.connections(), start);
    } else {
        // One operation must send one signal, carrying the whole new list and not just the entry
        // that changed.
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.at(0).at(0).value<ConnectionList>(), expected);
        QCOMPARE(settings.connections(), expected);
    }
    // Compared for both outcomes, which is what proves that adding a duplicate still selects the
    // listed entry.
    QCOMPARE(settings.currentIndex(), shownAfter);
    auto *list = settings.findChild<QComboBox *>(QStringLiteral("connectionList"));
    // The drop-down must be kept in step with the list, also after an operation that was refused.
    QCOMPARE(list->count(), settings.connections().size());
    // Only the start is compared, so an item may show more text after the name.
    for (int i = 0; i < list->count(); ++i)
        QVERIFY2(list->itemText(i).startsWith(settings.connections().at(i).name), qPrintable(list->itemText(i)));
}

void TestConnectionsSettings::buttonsFollowTheShownConnection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    // With a single entry there is nowhere to move and removal is barred, so all three are off.
    QTest::newRow("one") << 1 << 0 << false << false << false;
    QTest::newRow("first of three") << 3 << 0 << true << false << true;
    QTest::newRow("middle") << 3 << 1 << true << true << true;
    QTest::newRow("last") << 3 << 2 << true << true << false;
}

void TestConnectionsSettings::buttonsFollowTheShownConnection()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(bool, remove);
    QFETCH(bool, up);
    QFETCH(bool, down);
    ConnectionsSettings settings;
    // Takes the first entries of the fixed three: a count of 1 leaves just kSystem.
    settings.setConnections(ConnectionList{kSystem, kSession, kDevbox}.mid(0, count));
    // Picked in the drop-down, as the user does.
    settings.findChild<QComboBox *>(QStringLiteral("connectionList"))->setCurrentIndex(current);
    QCOMPARE(button(settings, "removeConnection")->isEnabled(), remove);
    QCOMPARE(button(settings, "moveConnectionUp")->isEnabled(), up);
    QCOMPARE(button(settings, "moveConnectionDown")->isEnabled(), down);
    // Renaming depends on neither the position nor the count, so it has no column.
    QVERIFY(button(settings, "renameConnection")->isEnabled());
}

void TestConnectionsSettings::addDialog_data()
{
    QTest::addColumn<ConnectionList>("listed");
    QTest::addColumn<bool>("parallelsAvailable");
    // The exact drop-down items in order: what was detected or is available, less what is already
    // listed.
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("canAdd");
    // Not looked at when canAdd is false; that row fills it with a default Connection because each
    // row needs a value for every column.
    QTest::addColumn<Connection>("added");
    const QStringList detected{QStringLiteral("qemu:///system"), QStringLiteral("qemu:///session")};
    // kSystem is listed, so only the session URI is offered. The typed URI has spaces at both
    // ends, and the expected connection has none.
    QTest::newRow("a remote URI with a name")
        << ConnectionList{kSystem} << false << QStringList{QStringLiteral("qemu:///session")}
        << QStringLiteral(" qemu+ssh://me@devbox/system ") << QStringLiteral("devbox") << true
        << Connection::libvirt(QStringLiteral("qemu+ssh://me@devbox/system"), QStringLiteral("devbox"));
    QTest::newRow("no name: from the URI")
        << ConnectionList{kSystem} << false << QStringList{QStringLiteral("qemu:///session")}
        << QStringLiteral("qemu:///session") << QString() << true << kSession;
    // Both detected URIs are listed, which leaves Parallels alone. Its label typed as text must
    // give a Parallels connection, not a libvirt one with that label as URI.
    QTest::newRow("Parallels offered where it is available")
        << ConnectionList{kSystem, kSession} << true << QStringList{QStringLiteral("Parallels Desktop")}
        << QStringLiteral("Parallels Desktop") << QStringLiteral("Mac") << true
        << Connection::parallels(QStringLiteral("Mac"));
    QTest::newRow("Parallels not offered twice")
        << ConnectionList{kParallels} << true << detected << QStringLiteral("qemu:///system") << QString() << true
        << Connection::libvirt(QStringLiteral("qemu:///system"));
    // Spaces alone count as no URI, so the button must stay disabled.
    QTest::newRow("no URI, no Add") << ConnectionList{kSystem} << false
                                    << QStringList{QStringLiteral("qemu:///session")} << QStringLiteral("  ")
                                    << QString() << false << Connection{};
}

void TestConnectionsSettings::addDialog()
{
    QFETCH(ConnectionList, listed);
    QFETCH(bool, parallelsAvailable);
    QFETCH(QStringList, offered);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, canAdd);
    QFETCH(Connection, added);
    ConnectionsSettings settings;
    settings.setConnections(listed);
    settings.setParallelsAvailable(parallelsAvailable);
    // All three settings are in place before the dialog is made, because its choices are compared
    // straight after it is built.
    settings.setDetectedURIs({QStringLiteral("qemu:///system"), QStringLiteral("qemu:///session")});
    // Declared after settings, so it is destroyed first. A child widget deleted ahead of its
    // parent leaves the parent's list and is not deleted a second time.
    std::unique_ptr<ConnectionsSettings::AddDialog> dialog(settings.makeAddDialog());
    QStringList items;
    for (int i = 0; i < dialog->uriField()->count(); ++i)
        items << dialog->uriField()->itemText(i);
    QCOMPARE(items, offered);
    // Nothing has been entered yet, so Add is off even though every row offers at least one
    // choice.
    QVERIFY(!dialog->addButton()->isEnabled());
    // Sets the edit text as typing would, without choosing an item, so the dialog has to work from
    // the text.
    dialog->uriField()->setEditText(typed);
    dialog->nameField()->setText(name);
    QCOMPARE(dialog->addButton()->isEnabled(), canAdd);
    if (!canAdd)
        return;
    QCOMPARE(dialog->connection(), added);
    // The return value tells that the connection was taken; it must then be the last one listed.
    QVERIFY(settings.addConnection(dialog->connection()));
    QCOMPARE(settings.connections().constLast(), added);
}

void TestConnectionsSettings::anOutsideChangeKeepsTheShownConnection()
{
    ConnectionsSettings settings;
    settings.setConnections({kSystem, kSession, kDevbox});
    settings.setCurrentIndex(2);
    QSignalSpy edited(&settings, &ConnectionsSettings::connectionsEdited);
    // kDevbox was shown at index 2 and is now at 0. The index has to follow the connection, not
    // the position.
    settings.setConnections({kDevbox, kSystem});
    QCOMPARE(settings.currentIndex(), 0);
    // The shown connection is gone from this list, so the first entry takes its place.
    settings.setConnections({kSystem});
    QCOMPARE(settings.currentIndex(), 0);
    QCOMPARE(edited.size(), 0); // what comes from outside is shown, not handed back
}

void TestConnectionsSettings::editorPicker_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("current");
    // Whether a picker should exist: with one name or none there is nothing to choose between.
    QTest::addColumn<bool>("row");
    QTest::newRow("one connection: no row") << QStringList{QStringLiteral("system")} << 0 << false;
    QTest::newRow("none") << QStringList{} << 0 << false;
    QTest::newRow("three, the second current")
        << QStringList{QStringLiteral("system"), QStringLiteral("session"), QStringLiteral("devbox")} << 1 << true;
}

void TestConnectionsSettings::editorPicker()
{
    QFETCH(QStringList, names);
    QFETCH(int, current);
    QFETCH(bool, row);
    ServerEditor editor(defaultServer(), false, QStringLiteral("Domain name"), {});
    // Taken before any choice is set, as the height without the row; the later checks compare
    // against it.
    const int before = editor.height();
    editor.setConnectionChoice(names, current);
    auto *field = editor.findChild<QComboBox *>(QStringLiteral("connectionField"));
    QCOMPARE(field != nullptr, row);
    if (!row) {
        // -1 tells the caller that there is no picker, which differs from index 0 being chosen.
        QCOMPARE(editor.connectionChoice(), -1);
        QCOMPARE(editor.height(), before);
        return;
    }
    QCOMPARE(field->count(), names.size());
    QCOMPARE(editor.connectionChoice(), current);
    // The sheet grows by the row, so no field is squeezed.
    QVERIFY(editor.height() > before);
    // The index passed in by the caller is the starting point, so it does not count as a change.
    QVERIFY(!editor.connectionChanged());
    // Needs a row with at least three names whose current index is not 2, or there would be no
    // change to detect.
    field->setCurrentIndex(2);
    QCOMPARE(editor.connectionChoice(), 2);
    QVERIFY(editor.connectionChanged());
    // Back to one connection: the row goes.
    editor.setConnectionChoice({names.first()}, 0);
    // findChild also returns hidden widgets, so hiding the field would not pass: it must be out of
    // the editor's children by the time the call returns.
    QVERIFY(!editor.findChild<QComboBox *>(QStringLiteral("connectionField")));
    QCOMPARE(editor.connectionChoice(), -1);
    QCOMPARE(editor.height(), before);
}

// Widgets need a QApplication, which this macro creates. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConnectionsSettings)
#include "tst_connectionssettings.moc"
