// SPDX-License-Identifier: MIT
// No child outlives the program. The real vireo-toolbar runs (offscreen, with folders of
// its own) against a prlctl that hangs with a grandchild in its group; the program is
// ended by a signal as a logout or Ctrl-C would end it, and 2 s later neither is alive.
// The same for the quit path itself, through a probe that ends like the program's entry.
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/PrlctlRunner.h"
#include "platform/Process.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QList<qint64> readPids(const QString &path)
{
    QList<qint64> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.trimmed().toLongLong() > 0)
                pids << line.trimmed().toLongLong();
    return pids;
}

bool allGone(const QList<qint64> &pids)
{
    return std::all_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return processGone(pid); });
}

void killAll(const QList<qint64> &pids)
{
    for (qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
}

// A prlctl that notes its parent, itself and a grandchild in its group, then hangs.
QByteArray hangingPrlctl(const QString &folder)
{
    return "#!/bin/sh\nD=" + QFile::encodeName(FakePrlctl::shellQuote(folder)) +
           "\necho $PPID > \"$D/program\"\necho $$ >> \"$D/children\"\n"
           "sleep 60 &\necho $! >> \"$D/children\"\nwait\n";
}

// The probe: runs that hang, then the program entry's way out.
[[noreturn]] void quitProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const PrlctlRunner runner({qEnvironmentVariable("VIREO_QUIT_PROBE")});
    std::vector<QCoro::Task<Outcome<QString>>> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(runner.runPrlctl({QStringLiteral("status"), QStringLiteral("vm%1").arg(i)}));
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    const int status = app.exec();
    killAllChildProcessGroups();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

class TestQuitChildren : public QObject {
    Q_OBJECT

private slots:
    void signalEndsTheProgramAndItsChildren_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalEndsTheProgramAndItsChildren()
    {
        QFETCH(int, signalNumber);
        if (QStandardPaths::findExecutable(QStringLiteral("bwrap")).isEmpty() ||
            QProcess::execute(QStringLiteral("bwrap"), {QStringLiteral("--dev-bind"), QStringLiteral("/"),
                                                        QStringLiteral("/"), QStringLiteral("--tmpfs"),
                                                        QStringLiteral("/usr/local/bin"), QStringLiteral("true")}) != 0)
            QSKIP("bwrap cannot put a prlctl at /usr/local/bin here");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString prlctl = writeExecutableFile(dir.filePath(QStringLiteral("prlctl")), hangingPrlctl(dir.path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = dir.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), folder);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral("bwrap"),
                      {QStringLiteral("--dev-bind"), QStringLiteral("/"), QStringLiteral("/"),
                       QStringLiteral("--tmpfs"), QStringLiteral("/usr/local/bin"), QStringLiteral("--ro-bind"), prlctl,
                       QStringLiteral("/usr/local/bin/prlctl"), QStringLiteral("--die-with-parent"),
                       QStringLiteral(VIREO_TOOLBAR_BIN)});
        QVERIFY(program.waitForStarted());
        const QString childrenFile = dir.filePath(QStringLiteral("children"));
        QTRY_VERIFY_WITH_TIMEOUT(readPids(childrenFile).size() >= 2, 30000);
        const QList<qint64> children = readPids(childrenFile);
        const QList<qint64> shell = readPids(dir.filePath(QStringLiteral("program")));
        QCOMPARE(shell.size(), 1);

        QVERIFY(::kill(pid_t(shell.first()), signalNumber) == 0);
        const bool ended = program.waitForFinished(10000);
        if (!ended)
            program.kill();
        QTRY_VERIFY_WITH_TIMEOUT(allGone(children), 2000);
        killAll(children);
        QVERIFY(ended);
        // It left through its own quit (exit status 0), not by the signal's default action.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void quitPathEndsEveryChild()
    {
        QTemporaryDir dir;
        const QString prlctl = writeExecutableFile(dir.filePath(QStringLiteral("prlctl")), hangingPrlctl(dir.path()));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIREO_QUIT_PROBE"), prlctl);
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        probe.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(probe.waitForFinished(30000));
        const QList<qint64> children = readPids(dir.filePath(QStringLiteral("children")));
        QTRY_VERIFY_WITH_TIMEOUT(allGone(children), 2000);
        killAll(children);
        QCOMPARE(children.size(), 6); // three runs, each with its grandchild
        QCOMPARE(probe.exitCode(), 0);
    }

    void killAllEndsRunsInFlight()
    {
        // In-process: the runs end (their children killed by the signal) and report it.
        QTemporaryDir dir;
        const QString prlctl = writeExecutableFile(dir.filePath(QStringLiteral("prlctl")), hangingPrlctl(dir.path()));
        const PrlctlRunner runner({prlctl});
        std::vector<QCoro::Task<Outcome<QString>>> runs;
        for (int i = 0; i < 2; ++i)
            runs.push_back(runner.runPrlctl({QStringLiteral("status")}));
        QTRY_VERIFY_WITH_TIMEOUT(readPids(dir.filePath(QStringLiteral("children"))).size() >= 4, kTestTimeoutMs);
        const QList<qint64> children = readPids(dir.filePath(QStringLiteral("children")));
        killAllChildProcessGroups();
        QTRY_VERIFY_WITH_TIMEOUT(allGone(children), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(runs[0].isReady() && runs[1].isReady(), 5000);
        killAll(children);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VIREO_QUIT_PROBE"))
        quitProbe(argc, argv);
    QCoreApplication app(argc, argv);
    TestQuitChildren test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitchildren.moc"
