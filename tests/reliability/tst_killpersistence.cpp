// A change to the server list survives the program being killed right after it. Each
// case runs this executable again as a child that opens the real per-user store (QSettings
// under the HOME and XDG folders the test gives it), makes one change through the
// controller and kills itself with SIGKILL the moment the change returns; a second child
// then starts afresh and prints the list it loads.
#include "fixtures/TestDoubles.h"
#include "app/VireoVMController.h"

#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

#include <signal.h>

namespace {

const QString kKey = QStringLiteral("serverDefinitions.v2");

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
    std::fputs("changed\n", stdout);
    std::fflush(stdout);
    ::raise(SIGKILL); // no destructor, no QSettings flush at exit, no event loop turn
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
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child"), m_home.path()} + arguments);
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
        QTest::newRow("edit") << QStringList{QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("beta, renamed")}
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
        QCOMPARE(decodeServers(before), std::optional<QList<ServerDefinition>>({alpha, beta})); // the child reads our seed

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
