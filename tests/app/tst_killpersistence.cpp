// SPDX-License-Identifier: MIT
// A change to the server list survives the program being killed right after it. Each
// case runs this executable again as a child that opens the real per-user store (QSettings
// under the HOME and XDG folders the test gives it), makes one change through the
// controller and kills itself with SIGKILL the moment the change has returned and the
// event loop has control again (the writes of a turn are made before the loop waits); a
// second child then starts afresh and prints the list it loads. A second case kills a
// child at random moments while it saves a large list back to back: the file always
// reads back whole, as one of the lists saved, never one older than the last confirmed.
#include "app/VireoVMController.h"
#include "fixtures/ControllerTestAccess.h"
#include "fixtures/TestDoubles.h"

#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <signal.h>

namespace {

const QString kKey = QStringLiteral("serverDefinitions.v2");

// A large list, the same in parent and child; generation g differs in the first name only.
QList<ServerDefinition> largeList(int generation, int count = 2000)
{
    QList<ServerDefinition> servers;
    servers.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QUuid id =
            QUuid::fromString(QStringLiteral("%1-0000-4000-8000-00000000abcd").arg(i, 8, 16, QLatin1Char('0')));
        servers.append(ServerDefinition(id, QStringLiteral("server %1 \u00e9\u00e8 \"q\"").arg(i),
                                        QStringLiteral("Ubuntu VM %1").arg(i), QStringLiteral("{vm-%1}").arg(i),
                                        QStringLiteral("10.211.%1.%2").arg(i / 250).arg(i % 250),
                                        QStringLiteral("sysadmin"), 22, QStringLiteral("~/.ssh/id_%1").arg(i),
                                        i % 2 ? std::optional<qint64>(8025) : std::nullopt));
    }
    servers[0].name = QStringLiteral("generation %1").arg(generation);
    return servers;
}

// The generation a stored list is, or -1 when it is none of largeList's lists.
int generationOf(const QList<ServerDefinition> &servers)
{
    if (servers.isEmpty() || !servers.first().name.startsWith(QLatin1String("generation ")))
        return -1;
    bool ok = false;
    const int generation = servers.first().name.mid(11).toInt(&ok);
    return ok && servers == largeList(generation, int(servers.size())) ? generation : -1;
}

// The child: argv = self --child HOME OPERATION [ARGUMENT...]. Only the store is real;
// prlctl is absent and the workspace records.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2);
    const QString home = args.value(0);
    const QString operation = args.value(1);

    ControllerEnvironment env;
    env.defaults = nullptr; // the real per-user store
    env.prlctlCandidates = {home + QStringLiteral("/no/prlctl")};
    env.workspace = std::make_shared<RecordingWorkspace>();
    env.backupFolder = home + QStringLiteral("/backup");
    env.sshLauncherFolder = home + QStringLiteral("/runtime/VireoToolbar");
    env.statusInterval = std::chrono::hours(1);
    VireoVMController controller(env);

    if (operation == QLatin1String("saveloop")) {
        // Back-to-back saves, each through one event-loop turn; a generation is printed once
        // its write has returned.
        int generation = args.value(2).toInt();
        QTimer saver;
        saver.setInterval(0);
        QObject::connect(&saver, &QTimer::timeout, [&] {
            ControllerTestAccess(controller).setServers(largeList(++generation));
            controller.flushSaves();
            std::printf("%d\n", generation);
            std::fflush(stdout);
        });
        saver.start();
        return app.exec();
    }
    if (operation == QLatin1String("dump")) {
        const QByteArray bytes = encodeServers(controller.servers());
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return 0;
    }
    if (operation == QLatin1String("add")) {
        controller.addServer(makeServer(args.value(2)));
    } else if (operation == QLatin1String("edit")) {
        ServerDefinition server = controller.servers().value(args.value(2).toInt());
        server.name = args.value(3);
        server.mailpitPort = std::nullopt;
        controller.updateServer(server);
    } else if (operation == QLatin1String("delete")) {
        controller.deleteServers({args.value(2).toInt()});
    } else {
        return 2;
    }
    // Killed as soon as the loop is back in control: no destructor, no QSettings flush at
    // exit, nothing but the turn that the change itself was made in.
    QTimer::singleShot(0, [] {
        std::fputs("changed\n", stdout);
        std::fflush(stdout);
        ::raise(SIGKILL);
    });
    app.exec();
    return 3;
}

} // namespace

class TestKillPersistence : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.remove(QStringLiteral("XDG_CONFIG_DIRS"));
        return env;
    }

    // Runs a child to its end; its standard output, and whether SIGKILL ended it.
    QByteArray runChild(const QStringList &arguments, bool *killed)
    {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--child"), m_home.path()} + arguments);
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
        }
        *killed = child.exitStatus() == QProcess::CrashExit && child.exitCode() == SIGKILL;
        return child.readAllStandardOutput();
    }

    QString settingsPath() const { return m_home.filePath(QStringLiteral(".config/VireoToolbar/VireoToolbar.conf")); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void changeSurvivesSIGKILL_data()
    {
        QTest::addColumn<QStringList>("operation");
        QTest::addColumn<QStringList>("namesAfter");
        QTest::newRow("add") << QStringList{QStringLiteral("add"), QStringLiteral("gamma")}
                             << QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
        QTest::newRow("edit") << QStringList{QStringLiteral("edit"), QStringLiteral("1"),
                                             QStringLiteral("beta, renamed")}
                              << QStringList{QStringLiteral("alpha"), QStringLiteral("beta, renamed")};
        QTest::newRow("delete") << QStringList{QStringLiteral("delete"), QStringLiteral("0")}
                                << QStringList{QStringLiteral("beta")};
    }

    void changeSurvivesSIGKILL()
    {
        QFETCH(QStringList, operation);
        QFETCH(QStringList, namesAfter);

        // The store as an earlier run of the program left it: a QSettings INI file with the
        // list as a byte array, where the real store looks under this HOME.
        ServerDefinition alpha = makeServer(QStringLiteral("alpha"));
        ServerDefinition beta = makeServer(QStringLiteral("beta"));
        beta.mailpitPort = 8025;
        {
            QSettings seed(settingsPath(), QSettings::IniFormat);
            seed.setValue(kKey, encodeServers({alpha, beta}));
            seed.sync();
            QCOMPARE(seed.status(), QSettings::NoError);
        }
        QFile ini(settingsPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray iniText = ini.readAll();
        QVERIFY2(iniText.contains("serverDefinitions.v2=\"@ByteArray("), iniText.constData());
        ini.close();

        bool killed = false;
        const QByteArray before = runChild({QStringLiteral("dump")}, &killed);
        QVERIFY(!killed);
        QCOMPARE(decodeServers(before),
                 std::optional<QList<ServerDefinition>>({alpha, beta})); // the child reads our seed

        QCOMPARE(runChild(operation, &killed), QByteArray("changed\n"));
        QVERIFY2(killed, "the child was to end by SIGKILL");

        const std::optional<QList<ServerDefinition>> after = decodeServers(runChild({QStringLiteral("dump")}, &killed));
        QVERIFY(after.has_value());
        QStringList names;
        for (const ServerDefinition &server : *after)
            names << server.name;
        QCOMPARE(names, namesAfter);
        if (operation.first() == QLatin1String("edit")) {
            QCOMPARE(after->at(1).id, beta.id);
            QVERIFY(!after->at(1).mailpitPort.has_value());
        }
        if (operation.first() == QLatin1String("add"))
            QCOMPARE(after->mid(0, 2), QList<ServerDefinition>({alpha, beta}));
    }

    // SIGKILL at random moments of back-to-back saves of a large list (about 0.4 MB of
    // JSON, twice that in the settings file): after every kill the file reads back whole,
    // as the last confirmed generation or the one being written, never damaged.
    void killDuringWritesLeavesAWholeList()
    {
        {
            QSettings seed(settingsPath(), QSettings::IniFormat);
            seed.setValue(kKey, encodeServers(largeList(0)));
            seed.sync();
            QCOMPARE(seed.status(), QSettings::NoError);
        }
        QRandomGenerator random(20240611);
        int generation = 0;
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            child.setProcessEnvironment(childEnvironment());
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), m_home.path(), QStringLiteral("saveloop"),
                         QString::number(generation)});
            QVERIFY(child.waitForStarted());
            // Wait for a random number of confirmed writes, then kill after a random
            // fraction of one more.
            const int confirmations = 1 + int(random.bounded(3));
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput(), out.count('\n') >= confirmations), 60000);
            QThread::usleep(random.bounded(30000));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            out += child.readAllStandardOutput();
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            const QList<QByteArray> lines = out.trimmed().split('\n');
            const int confirmed = lines.last().toInt();
            QVERIFY(confirmed > generation);

            QSettings reader(settingsPath(), QSettings::IniFormat);
            QCOMPARE(reader.status(), QSettings::NoError);
            const QVariant value = reader.value(kKey);
            QCOMPARE(value.typeId(), int(QMetaType::QByteArray));
            const std::optional<QList<ServerDefinition>> stored = decodeServers(value.toByteArray());
            QVERIFY2(stored.has_value(),
                     qPrintable(QStringLiteral("round %1: the stored list does not read").arg(round)));
            const int found = generationOf(*stored);
            QVERIFY2(found == confirmed || found == confirmed + 1,
                     qPrintable(QStringLiteral("round %1: stored generation %2, last confirmed %3")
                                    .arg(round)
                                    .arg(found)
                                    .arg(confirmed)));
            generation = found;
        }
        // What the kills leave behind is at most the writer's unfinished temporary files.
        const QStringList left = QDir(QFileInfo(settingsPath()).absolutePath()).entryList(QDir::Files);
        qDebug() << "files beside the settings file after the kills:" << left.size();
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestKillPersistence test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killpersistence.moc"
