// SPDX-License-Identifier: MIT
// The settings file misbehaving: it cannot be written (in ways that stop root too: its
// path taken by a folder, or its folder's path taken by a regular file), or it holds
// random bytes. The list in memory keeps every change, nothing crashes, nothing is said,
// and the first save that works writes the whole list.
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

#include <unistd.h>

namespace {

const QString kNoCopyMessage =
    QStringLiteral("Could not keep a copy of the unreadable server list, so nothing was saved.");

QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("unreadable-serverDefinitions-*.json")}, QDir::Files, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes path a folder in which no new file can be made, by root as well: its path taken
// by a regular file, or a folder that refuses new entries (a read-only folder for an
// ordinary user; for root, whom permissions do not stop, a link to /proc/self, where not
// even root can create a file).
bool blockFolder(const QString &path, const QString &how)
{
    if (how == QLatin1String("file"))
        return QFile(path).open(QIODevice::WriteOnly) && QFileInfo(path).isFile();
    if (::geteuid() == 0)
        return QFile::link(QStringLiteral("/proc/self"), path);
    return QDir().mkpath(path) && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

const QString kKey = QStringLiteral("serverDefinitions.v2");

// The list a fresh reader finds in the settings file at path.
std::optional<QList<ServerDefinition>> storedAt(const QString &path)
{
    const std::optional<QByteArray> bytes = fileUserDefaults(path)->dataForKey(kKey);
    if (!bytes)
        return std::nullopt;
    return decodeServers(*bytes);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Nothing here may make a sound: a failed save and an unreadable store are silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void unwritableStore_data()
    {
        QTest::addColumn<QString>("obstruction");
        QTest::newRow("file's path is a folder") << QStringLiteral("folder");
        QTest::newRow("folder's path is a file") << QStringLiteral("file");
    }

    void unwritableStore()
    {
        QFETCH(QString, obstruction);
        TestEnvironment t;
        const QString folder = t.temp->filePath(QStringLiteral("config/VireoToolbar"));
        const QString path = folder + QStringLiteral("/VireoToolbar.conf");
        const ServerDefinition first = makeServer(QStringLiteral("first"));
        QVERIFY(QDir().mkpath(folder));
        fileUserDefaults(path)->setData(kKey, encodeServers({first}));
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({first}));

        // Taken away while the program runs, after the list was read.
        t.env.defaults = fileUserDefaults(path);
        VireoVMController controller(t.env);
        QCOMPARE(controller.servers(), QList<ServerDefinition>({first}));
        if (obstruction == QLatin1String("folder")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/in-the-way")));
        } else {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(writeFile(folder, "in the way"));
        }

        const ServerDefinition second = makeServer(QStringLiteral("second"));
        ServerDefinition renamed = first;
        renamed.name = QStringLiteral("first, renamed");
        controller.addServer(second);
        controller.updateServer(renamed);
        controller.deleteServers({});
        QCOMPARE(controller.servers(), QList<ServerDefinition>({renamed, second}));
        QVERIFY(!controller.lastError().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(controller.statuses().size() == 2, kTestTimeoutMs); // the program goes on as usual
        // The saves did fail: the obstruction is still there, and so is what it holds.
        if (obstruction == QLatin1String("folder"))
            QVERIFY(QFileInfo(path + QStringLiteral("/in-the-way")).isDir());
        else
            QVERIFY(QFileInfo(folder).isFile());
        QVERIFY(!fileUserDefaults(path)->setData(kKey, encodeServers({first})));

        // The way is clear again: the next change writes the whole list, earlier
        // changes included.
        if (obstruction == QLatin1String("folder")) {
            QVERIFY(QDir(path).removeRecursively());
        } else {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkpath(folder));
        }
        const ServerDefinition third = makeServer(QStringLiteral("third"));
        controller.addServer(third);
        controller.flushSaves(); // the write of this turn
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({renamed, second, third}));
        QCOMPARE(controller.servers(), QList<ServerDefinition>({renamed, second, third}));
    }

    // An unreadable stored list is never replaced before a copy of it is kept: in the data
    // folder, else beside the settings file.
    void unreadableListIsCopiedBeforeItIsReplaced_data()
    {
        QTest::addColumn<QString>("dataFolder");
        QTest::newRow("data folder writable") << QString();
        QTest::newRow("data folder's path is a file") << QStringLiteral("file");
        QTest::newRow("data folder read-only") << QStringLiteral("read-only");
    }

    void unreadableListIsCopiedBeforeItIsReplaced()
    {
        QFETCH(QString, dataFolder);
        TestEnvironment t;
        const QString settingsFolder = t.temp->filePath(QStringLiteral("config/VireoToolbar"));
        const QString path = settingsFolder + QStringLiteral("/VireoToolbar.conf");
        QVERIFY(QDir().mkpath(settingsFolder));
        QVERIFY(fileUserDefaults(path)->setData(kKey, "not a list"));
        t.env.backupFolder = t.temp->filePath(QStringLiteral("data"));
        if (!dataFolder.isEmpty())
            QVERIFY(blockFolder(t.env.backupFolder, dataFolder));
        t.env.defaults = fileUserDefaults(path);

        VireoVMController controller(t.env);
        const ServerDefinition added = makeServer(QStringLiteral("added"));
        controller.addServer(added);
        controller.flushSaves();
        QVERIFY(!controller.lastError().has_value());
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({controller.servers().first(), added}));
        const QString copyFolder = dataFolder.isEmpty() ? t.env.backupFolder : settingsFolder;
        const QStringList copies = copiesIn(copyFolder);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(QDir(copyFolder).filePath(copies.first())), QByteArray("not a list"));
        if (!dataFolder.isEmpty())
            QVERIFY(copiesIn(t.env.backupFolder).isEmpty());
    }

    // Neither place takes the copy: nothing is written, the changes stay in memory, the
    // alert says so once in the run, and the first save after the way is clear keeps the
    // copy and then the whole list.
    void unreadableListStaysWhenNoCopyCanBeKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("paths taken by files") << QStringLiteral("file");
        QTest::newRow("read-only folders") << QStringLiteral("read-only");
    }

    void unreadableListStaysWhenNoCopyCanBeKept()
    {
        QFETCH(QString, how);
        FakePrlctl prlctl;
        prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        // A store whose own writes still work (as the platform's preferences daemon does),
        // while no file can be made beside it or in the data folder.
        const QString settingsFolder = t.temp->filePath(QStringLiteral("prefs"));
        QVERIFY(blockFolder(settingsFolder, how));
        t.defaults->filePath = settingsFolder + QStringLiteral("/dev.vireo.VireoToolbar.plist");
        t.defaults->values.insert(kKey, "not a list");
        t.env.backupFolder = t.temp->filePath(QStringLiteral("data"));
        QVERIFY(blockFolder(t.env.backupFolder, how));

        VireoVMController controller(t.env);
        QSignalSpy spy(&controller, &VireoVMController::changed);
        const ServerDefinition first = makeServer(QStringLiteral("first"));
        controller.addServer(first);
        controller.flushSaves();
        QCOMPARE(t.defaults->values.value(kKey), QByteArray("not a list"));
        QCOMPARE(t.defaults->writes, 0);
        QCOMPARE(controller.lastError(), std::optional<QString>(kNoCopyMessage));
        QCOMPARE(spy.count(), 2); // the list, then the alert

        // The user closes the alert and goes on: still nothing written, and no second alert.
        controller.setLastError(std::nullopt);
        const ServerDefinition second = makeServer(QStringLiteral("second"));
        controller.addServer(second);
        // Turns go by: the start-up discovery, the status passes, the writes of each turn.
        QTRY_VERIFY_WITH_TIMEOUT(controller.statuses().size() == 3, kTestTimeoutMs);
        controller.flushSaves();
        QCOMPARE(t.defaults->values.value(kKey), QByteArray("not a list"));
        QCOMPARE(t.defaults->writes, 0);
        QVERIFY(!controller.lastError().has_value());
        QCOMPARE(controller.servers().mid(1), QList<ServerDefinition>({first, second}));

        // The data folder can be written again: copy first, then the whole list.
        if (how == QLatin1String("file"))
            QVERIFY(QFile::remove(t.env.backupFolder));
        else if (QFileInfo(t.env.backupFolder).isSymLink())
            QVERIFY(QFile::remove(t.env.backupFolder));
        else
            QVERIFY(QFile::setPermissions(t.env.backupFolder,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const ServerDefinition third = makeServer(QStringLiteral("third"));
        controller.addServer(third);
        controller.flushSaves();
        const QStringList copies = copiesIn(t.env.backupFolder);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(QDir(t.env.backupFolder).filePath(copies.first())), QByteArray("not a list"));
        QCOMPARE(t.defaults->writes, 1);
        QCOMPARE(decodeServers(t.defaults->values.value(kKey)),
                 std::optional<QList<ServerDefinition>>(controller.servers()));
        QCOMPARE(controller.servers().size(), 4);
        QVERIFY(!controller.lastError().has_value());
    }

    // Random bytes where the settings file should be, or under our key inside a sound
    // file: the default server, silently, and the file is left as it was until a save.
    void randomBytesGiveTheDefaultServer_data()
    {
        QTest::addColumn<bool>("wholeFile");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {7u, 8u, 9u}) {
            QTest::newRow(qPrintable(QStringLiteral("whole file %1").arg(seed))) << true << seed;
            QTest::newRow(qPrintable(QStringLiteral("stored value %1").arg(seed))) << false << seed;
        }
    }

    void randomBytesGiveTheDefaultServer()
    {
        QFETCH(bool, wholeFile);
        QFETCH(quint32, seed);
        TestEnvironment t;
        const QString path = t.temp->filePath(QStringLiteral("VireoToolbar.conf"));
        const QByteArray noise = randomBytes(seed, 4096);
        if (wholeFile)
            QVERIFY(writeFile(path, noise));
        else
            QVERIFY(fileUserDefaults(path)->setData(kKey, noise));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        file.close();

        t.env.defaults = fileUserDefaults(path);
        VireoVMController controller(t.env);
        QCOMPARE(controller.servers().size(), 1);
        const ServerDefinition shown = controller.servers().first();
        ServerDefinition expected = defaultServer();
        expected.id = shown.id;
        QCOMPARE(shown, expected);
        QVERIFY(!controller.lastError().has_value());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), onDisk); // reading wrote nothing
        file.close();

        // The first change replaces the noise with the list.
        const ServerDefinition added = makeServer(QStringLiteral("added"));
        controller.addServer(added);
        controller.flushSaves();
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({shown, added}));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statuses().size() == 2, kTestTimeoutMs);
    }
};

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
