// The settings file misbehaving: it cannot be written (in ways that stop root too: its
// path taken by a folder, or its folder's path taken by a regular file), or it holds
// random bytes. The list in memory keeps every change, nothing crashes, nothing is said,
// and the first save that works writes the whole list.
#include "fixtures/TestDoubles.h"
#include "app/VireoVMController.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

namespace {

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
        QVERIFY(spinUntil([&] { return controller.statuses().size() == 2; })); // the program goes on as usual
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
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({renamed, second, third}));
        QCOMPARE(controller.servers(), QList<ServerDefinition>({renamed, second, third}));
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
        QCOMPARE(storedAt(path), std::optional<QList<ServerDefinition>>({shown, added}));
        QVERIFY(spinUntil([&] { return controller.statuses().size() == 2; }));
    }
};

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
