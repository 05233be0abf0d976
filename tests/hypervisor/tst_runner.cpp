// SPDX-License-Identifier: MIT
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/PrlctlOutcome.h"
#include "hypervisor/parallels/PrlctlRunner.h"
#include "platform/Process.h"

#include <QtTest>

#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(FakePrlctl::Response)

namespace {

// Where a finished runPrlctl left its result, and on which thread it resumed.
struct Collected {
    std::optional<Outcome<QString>> result;
    bool resumedOnMainThread = false;
};

// A coroutine that awaits a run and files the result. Everything it needs comes in as
// parameters, which live in its frame.
QCoro::Task<> collect(QCoro::Task<Outcome<QString>> run, std::shared_ptr<Collected> into)
{
    Outcome<QString> outcome = co_await run;
    into->resumedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    into->result.emplace(std::move(outcome));
}

std::shared_ptr<Collected> start(const PrlctlRunner &runner, const QStringList &arguments,
                                 std::optional<QCoro::Task<>> &task)
{
    auto into = std::make_shared<Collected>();
    task.emplace(collect(runner.runPrlctl(arguments), into));
    return into;
}

Outcome<QString> runToEnd(const PrlctlRunner &runner, const QStringList &arguments)
{
    std::optional<QCoro::Task<>> task;
    auto into = start(runner, arguments, task);
    if (!spinUntil([&] { return into->result.has_value(); }, 60000))
        return SystemError{QStringLiteral("the test gave up waiting")};
    return *into->result;
}

bool isCommandFailed(const Outcome<QString> &outcome, QString *payload = nullptr)
{
    if (outcome.ok())
        return false;
    const auto *error = std::get_if<VireoError>(&outcome.failure());
    if (!error || error->kind() != VireoError::Case::commandFailed)
        return false;
    if (payload)
        *payload = error->message();
    return true;
}

} // namespace

class TestRunner : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QList<int> m_pipesAtStart;

    static QList<int> openInheritablePipes()
    {
        QList<int> pipes;
        for (int fd = 3; fd < 1024; ++fd) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC))
                pipes << fd;
        }
        return pipes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, QFile::encodeName(m_home.filePath(QString::fromLatin1(name))));
        m_pipesAtStart = openInheritablePipes();
    }

    void defaultCandidates()
    {
        const QStringList expected{QStringLiteral("/usr/local/bin/prlctl"),
                                   QStringLiteral("/Applications/Parallels Desktop.app/Contents/MacOS/prlctl")};
        QCOMPARE(defaultPrlctlCandidates(), expected);
        QCOMPARE(PrlctlRunner().candidates(), expected);
        QCOMPARE(PrlctlRunner().timeLimit(), kPrlctlTimeLimit);
    }

    // --- finding prlctl -----------------------------------------------------------------

    void locate_data()
    {
        QTest::addColumn<int>("installedSlot");
        QTest::addColumn<QString>("atFirst"); // what else sits at the first path
        QTest::addColumn<int>("expectedSlot");

        QTest::newRow("neither") << -1 << QString() << -1;
        QTest::newRow("first") << 0 << QString() << 0;
        QTest::newRow("only second") << 1 << QString() << 1;
        QTest::newRow("non-executable file at first") << 1 << QStringLiteral("file") << 1;
        QTest::newRow("folder at first") << 1 << QStringLiteral("folder") << 1;
        QTest::newRow("folder at first, nothing at second") << -1 << QStringLiteral("folder") << -1;
        QTest::newRow("non-executable file only") << -1 << QStringLiteral("file") << -1;
    }

    void locate()
    {
        QFETCH(int, installedSlot);
        QFETCH(QString, atFirst);
        QFETCH(int, expectedSlot);

        FakePrlctl fake(installedSlot);
        const QString first = fake.candidates().at(0);
        if (atFirst == QLatin1String("file")) {
            QFile file(first);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho running\n");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (atFirst == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(first));
        }

        const PrlctlRunner runner(fake.candidates());
        const std::optional<QString> found = runner.locatePrlctl();
        if (expectedSlot < 0) {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QCOMPARE(*found, fake.candidates().at(expectedSlot));
        }
    }

    void locateLooksAgainOnEveryCall()
    {
        FakePrlctl fake(-1);
        const PrlctlRunner runner(fake.candidates());
        QVERIFY(!runner.locatePrlctl());
        fake.install(1);
        QCOMPARE(runner.locatePrlctl(), std::optional<QString>(fake.candidates().at(1)));
        fake.install(0);
        QCOMPARE(runner.locatePrlctl(), std::optional<QString>(fake.candidates().at(0)));
        fake.install(-1);
        QVERIFY(!runner.locatePrlctl());
    }

    void notFoundStartsNothing()
    {
        FakePrlctl fake(-1);
        const PrlctlRunner runner(fake.candidates());
        QCoro::Task<Outcome<QString>> task = runner.runPrlctl({QStringLiteral("status"), QStringLiteral("vm")});
        // Decided on the spot: no worker to wait for, no child.
        QVERIFY(task.isReady());
        const Outcome<QString> outcome = runToEnd(runner, {QStringLiteral("status"), QStringLiteral("vm")});
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.failure(), Failure(VireoError::prlctlNotFound()));
        QCOMPARE(outcome.errorDescription(), QStringLiteral("Parallels prlctl was not found."));
        QVERIFY(fake.calls().isEmpty());
    }

    // --- what a run gives back ----------------------------------------------------------

    void results_data()
    {
        QTest::addColumn<FakePrlctl::Response>("response");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");        // the result, or the commandFailed payload
        QTest::addColumn<QString>("description"); // for failures

        FakePrlctl::Response r;
        r = {};
        r.output = "VM dev exist running\n";
        QTest::newRow("exit 0 keeps the trailing newline")
            << r << true << QStringLiteral("VM dev exist running\n") << QString();

        r = {};
        r.errorOutput = "Failed to get VM config: The virtual machine could not be found.\n";
        r.exitCode = 1;
        QTest::newRow("exit 1 with an error on stderr")
            << r << false << QStringLiteral("Failed to get VM config: The virtual machine could not be found.\n")
            << QStringLiteral("Failed to get VM config: The virtual machine could not be found.");

        r = {};
        r.exitCode = 2;
        QTest::newRow("exit 2 without output") << r << false << QString() << QString();

        r = {};
        r.output = " \n\t\n";
        r.exitCode = 3;
        QTest::newRow("failure with only white space") << r << false << QStringLiteral(" \n\t\n") << QString();

        r = {};
        r.errorOutput = "warning: licence expires soon\n";
        r.output = "VM dev exist stopped\n";
        QTest::newRow("exit 0 with stderr output is a success")
            << r << true << QStringLiteral("warning: licence expires soon\nVM dev exist stopped\n") << QString();

        r = {};
        r.output = QByteArray("VM caf\xe9 exist \xf0\x9f\x98 stopped\n");
        QTest::newRow("invalid UTF-8") << r << true << QStringLiteral("VM caf\uFFFD exist \uFFFD stopped\n")
                                       << QString();

        r = {};
        r.output = QByteArray("VM \xc3\xa4 \xf0\x9f\x98\x80 exist running\n");
        QTest::newRow("valid UTF-8") << r << true << QStringLiteral("VM \u00E4 \U0001F600 exist running\n")
                                     << QString();
    }

    void results()
    {
        QFETCH(FakePrlctl::Response, response);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        QFETCH(QString, description);

        FakePrlctl fake(0);
        const QStringList arguments{QStringLiteral("status"), QStringLiteral("dev")};
        fake.on(arguments, response);
        const Outcome<QString> outcome = runToEnd(PrlctlRunner(fake.candidates()), arguments);
        if (succeeds) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.errorDescription()));
            QCOMPARE(outcome.value(), text);
        } else {
            QString payload;
            QVERIFY(isCommandFailed(outcome, &payload));
            QCOMPARE(payload, text);
            QCOMPARE(outcome.errorDescription(), description);
        }
        QCOMPARE(fake.calls(), QList<QStringList>{arguments});
    }

    void mergedInWriteOrder()
    {
        QTemporaryDir dir;
        const QString path =
            writeShellScript(dir.path(), QStringLiteral("prlctl"),
                             "printf 'one '\nprintf 'two ' >&2\nprintf 'three '\nprintf 'four\\n' >&2\n");
        const Outcome<QString> outcome = runToEnd(PrlctlRunner({path}), {});
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value(), QStringLiteral("one two three four\n"));
    }

    void largeOutputComesBackWhole()
    {
        QByteArray big;
        big.reserve(1 << 20);
        for (int i = 0; big.size() < (1 << 20); ++i)
            big += QByteArray::number(i) + " VM line with some text \xc3\xa4\n";
        FakePrlctl fake(0);
        fake.otherwise({big, 0, 0, {}});
        const Outcome<QString> outcome = runToEnd(PrlctlRunner(fake.candidates()), {QStringLiteral("list")});
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value().size(), QString::fromUtf8(big).size());
        QVERIFY(outcome.value() == QString::fromUtf8(big));

        // The same size on a failing run, through the error payload.
        fake.otherwise({big, 1, 0, {}});
        QString payload;
        QVERIFY(isCommandFailed(runToEnd(PrlctlRunner(fake.candidates()), {QStringLiteral("list")}), &payload));
        QVERIFY(payload == QString::fromUtf8(big));
    }

    void argumentsPassUnchanged_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status with spaces") << QStringList{QStringLiteral("status"), QStringLiteral("My Dev Server")};
        QTest::newRow("quotes") << QStringList{QStringLiteral("stop"), QStringLiteral("it's \"quoted\""),
                                               QStringLiteral("--kill")};
        QTest::newRow("shell syntax") << QStringList{QStringLiteral("start"),
                                                     QStringLiteral("$(touch pwned) `id` ; rm -rf x | y && z")};
        QTest::newRow("globs and variables")
            << QStringList{QStringLiteral("restart"), QStringLiteral("* ? [a] $HOME ~")};
        QTest::newRow("newlines and tabs")
            << QStringList{QStringLiteral("status"), QStringLiteral("two\nlines\tand tab")};
        QTest::newRow("leading dash and empty")
            << QStringList{QStringLiteral("status"), QStringLiteral("-x"), QString()};
        QTest::newRow("non-ASCII") << QStringList{QStringLiteral("status"), QStringLiteral("Über VM \U0001F600")};
        QTest::newRow("list") << QStringList{QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
    }

    void argumentsPassUnchanged()
    {
        QFETCH(QStringList, arguments);
        FakePrlctl fake(0);
        const QString cwdBefore = QDir::currentPath();
        const Outcome<QString> outcome = runToEnd(PrlctlRunner(fake.candidates()), arguments);
        QVERIFY(outcome.ok());
        QCOMPARE(fake.calls(), QList<QStringList>{arguments});
        QVERIFY(!QFile::exists(QDir(cwdBefore).filePath(QStringLiteral("pwned"))));
    }

    void argumentWithNulIsRefused()
    {
        FakePrlctl fake(0);
        const QStringList arguments{QStringLiteral("status"),
                                    QStringLiteral("vm") + QChar(0) + QStringLiteral("other")};
        const Outcome<QString> outcome = runToEnd(PrlctlRunner(fake.candidates()), arguments);
        QVERIFY(!outcome.ok());
        QVERIFY(std::holds_alternative<SystemError>(outcome.failure()));
        QVERIFY(fake.calls().isEmpty());
    }

    void childEndedBySignal()
    {
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"), "echo about to go\nkill -9 $$\n");
        QString payload;
        QVERIFY(isCommandFailed(runToEnd(PrlctlRunner({path}), {QStringLiteral("status"), QStringLiteral("vm")}),
                                &payload));
        QCOMPARE(payload, QStringLiteral("about to go\n"));

        const Outcome<ProcessResult> raw = spawnAndCollect(path, {}, 10s);
        QVERIFY(raw.ok());
        QVERIFY(raw.value().exitStatus != 0);
        QVERIFY(!raw.value().timedOut);
    }

    void cannotStart_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("error");
        QTest::newRow("missing file") << QStringLiteral("missing") << ENOENT;
        QTest::newRow("not executable") << QStringLiteral("plain") << EACCES;
        QTest::newRow("folder") << QStringLiteral("folder") << EACCES;
    }

    void cannotStart()
    {
        QFETCH(QString, what);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(what);
        if (what == QLatin1String("plain")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\necho hi\n");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        } else if (what == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        }
        const Outcome<QString> outcome = runProcess(path, {QStringLiteral("status")}, 10s);
        QVERIFY(!outcome.ok());
        const auto *system = std::get_if<SystemError>(&outcome.failure());
        QVERIFY(system);
        const QString platformText = QString::fromLocal8Bit(std::strerror(error));
        QCOMPARE(system->message, QStringLiteral("Could not start %1: %2.").arg(path, platformText));
        QCOMPARE(outcome.errorDescription(), system->message);
    }

    // --- the time bound -------------------------------------------------------------------

    void timeBound_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("groupDies"); // whether the grandchild is ours to end
        QTest::addColumn<bool>("lateLoop");  // the event loop stalls past the bound and the grace

        // $D is the folder of the script; pid files go there.
        QTest::newRow("sleeping child and grandchild")
            << QByteArray("echo $$ > \"$D/child\"\nsleep 30 &\necho $! > \"$D/grandchild\"\necho started\nwait\n")
            << true << false;
        QTest::newRow("child that keeps writing")
            << QByteArray(
                   "echo $$ > \"$D/child\"\nsleep 30 &\necho $! > \"$D/grandchild\"\nwhile :; do echo flood; done\n")
            << true << false;
        QTest::newRow("child that closed its output")
            << QByteArray(
                   "echo $$ > \"$D/child\"\nexec >/dev/null 2>&1\nsleep 30 &\necho $! > \"$D/grandchild\"\nwait\n")
            << true << false;
        QTest::newRow("grandchild outside the group holds the pipe")
            << QByteArray("echo $$ > \"$D/child\"\nperl -e 'setpgrp(0,0); exec @ARGV' sleep 30 &\n"
                          "echo $! > \"$D/grandchild\"\necho started\n")
            << false << false;
        QTest::newRow("grandchild outside the group holds the pipe, event loop late")
            << QByteArray("echo $$ > \"$D/child\"\nperl -e 'setpgrp(0,0); exec @ARGV' sleep 30 &\n"
                          "echo $! > \"$D/grandchild\"\necho started\n")
            << false << true;
    }

    void timeBound()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, groupDies);
        QFETCH(bool, lateLoop);
        QTemporaryDir dir;
        if (lateLoop) // a main thread busy elsewhere: the timer comes after the bound and the grace alike
            QTimer::singleShot(20ms, [] { std::this_thread::sleep_for(900ms); });
        const QString path =
            writeShellScript(dir.path(), QStringLiteral("prlctl"),
                             "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) + "\n" + body);

        QElapsedTimer clock;
        clock.start();
        const Outcome<QString> outcome =
            runToEnd(PrlctlRunner({path}, 300ms), {QStringLiteral("start"), QStringLiteral("vm")});
        // Far below the child's 30 s: the bound ended it, not the child.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));

        QString payload;
        QVERIFY(isCommandFailed(outcome, &payload));
        QCOMPARE(outcome.errorDescription(),
                 QStringLiteral("prlctl did not finish within 0.3 seconds and was stopped."));

        const qint64 child = readPidFile(dir.filePath(QStringLiteral("child")));
        const qint64 grandchild = readPidFile(dir.filePath(QStringLiteral("grandchild")));
        QVERIFY(child > 0);
        QVERIFY(grandchild > 0);
        QVERIFY(processGone(child));
        if (groupDies) {
            QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), 10000);
        } else {
            ::kill(pid_t(grandchild), SIGKILL);
        }
    }

    void timeLimitSentence_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("one second") << 1000
                                    << QStringLiteral("sleeper did not finish within 1 second and was stopped.");
        QTest::newRow("fraction") << 1500
                                  << QStringLiteral("sleeper did not finish within 1.5 seconds and was stopped.");
    }

    void timeLimitSentence()
    {
        // The sentence names the program that was stopped and the bound it ran into.
        QFETCH(int, limitMs);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("sleeper"), "sleep 30\n");
        const Outcome<QString> outcome = runProcess(path, {}, std::chrono::milliseconds(limitMs));
        QVERIFY(isCommandFailed(outcome));
        QCOMPARE(outcome.errorDescription(), sentence);
    }

    void timeBoundHoldsClosely_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("sleeping") << QByteArray("sleep 30\n");
        QTest::newRow("writing steadily") << QByteArray("while :; do echo flood; done\n");
        QTest::newRow("output closed, still running") << QByteArray("exec >/dev/null 2>&1\nsleep 30\n");
    }

    void timeBoundHoldsClosely()
    {
        // The bound is kept to within a fraction of a second, however the child behaves.
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"), body);
        QElapsedTimer clock;
        clock.start();
        const Outcome<QString> outcome = runToEnd(PrlctlRunner({path}, 1000ms), {QStringLiteral("status")});
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(outcome.errorDescription(), QStringLiteral("prlctl did not finish within 1 second and was stopped."));
        QVERIFY2(elapsed >= 990 && elapsed < 1700, qPrintable(QString::number(elapsed)));
    }

    // --- output without end -----------------------------------------------------------------

    void floodIsStoppedAtTheOutputLimit()
    {
        // A child that never stops writing is stopped, with what it started in its group,
        // once it passes the limit, long before its time bound.
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) +
                                                  "\necho $$ > \"$D/child\"\nsleep 30 &\necho $! > \"$D/grandchild\"\n"
                                                  "exec cat /dev/zero\n");
        QElapsedTimer clock;
        clock.start();
        const Outcome<QString> outcome = runToEnd(PrlctlRunner({path}, 4000ms), {QStringLiteral("list")});
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(isCommandFailed(outcome));
        QCOMPARE(outcome.errorDescription(),
                 QStringLiteral("prlctl wrote more than 128 MiB of output and was stopped."));
        const qint64 child = readPidFile(dir.filePath(QStringLiteral("child")));
        const qint64 grandchild = readPidFile(dir.filePath(QStringLiteral("grandchild")));
        QVERIFY(child > 0 && grandchild > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child) && processGone(grandchild), 5000);
    }

    void outputLimitBoundary_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("exactly at the limit") << 65536 << true;
        QTest::newRow("one byte over") << 65537 << false;
        QTest::newRow("far over") << 10'000'000 << false;
    }

    void outputLimitBoundary()
    {
        QFETCH(int, bytes);
        QFETCH(bool, succeeds);
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "head -c " + QByteArray::number(bytes) + " /dev/zero | tr '\\000' x\n");
        const Outcome<QString> outcome = runToEnd(PrlctlRunner({path}, 20s, 65536), {QStringLiteral("list")});
        if (succeeds) {
            QVERIFY(outcome.ok());
            QCOMPARE(outcome.value(), QString(bytes, QLatin1Char('x')));
        } else {
            QVERIFY(isCommandFailed(outcome));
            QCOMPARE(outcome.errorDescription(),
                     QStringLiteral("prlctl wrote more than 64 KiB of output and was stopped."));
        }
        const Outcome<ProcessResult> raw = spawnAndCollect(path, {}, 20s, 65536);
        QVERIFY(raw.ok());
        QCOMPARE(raw.value().overLimit, !succeeds);
        QCOMPARE(raw.value().output.size(), succeeds ? qsizetype(bytes) : 0);
    }

    // --- a helper that keeps the pipe ----------------------------------------------------------

    void helperKeepingThePipeDoesNotStallTheRun_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 3;
    }

    void helperKeepingThePipeDoesNotStallTheRun()
    {
        // prlctl starts a helper in a session of its own, which inherits the pipe and keeps
        // it, then answers and exits. The answer comes back with prlctl's exit status soon
        // after the exit, and the helper, no longer in prlctl's group, is left alone.
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) +
                                                  "\nsetsid sleep 30 &\necho $! > \"$D/helper\"\n"
                                                  "echo \"VM dev exist running\"\nexit " +
                                                  QByteArray::number(exitCode) + "\n");
        QElapsedTimer clock;
        clock.start();
        const Outcome<QString> outcome =
            runToEnd(PrlctlRunner({path}, 10s), {QStringLiteral("status"), QStringLiteral("dev")});
        const qint64 elapsed = clock.elapsed();
        const qint64 helper = readPidFile(dir.filePath(QStringLiteral("helper")));
        QVERIFY(helper > 0);
        const bool helperAlive = !processGone(helper);
        ::kill(pid_t(helper), SIGKILL); // ours to clean up
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
        if (exitCode == 0) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.errorDescription()));
            QCOMPARE(outcome.value(), QStringLiteral("VM dev exist running\n"));
        } else {
            QString payload;
            QVERIFY(isCommandFailed(outcome, &payload));
            QCOMPARE(payload, QStringLiteral("VM dev exist running\n"));
        }
        QVERIFY(helperAlive);
    }

    void quickChildIsNotCutShort()
    {
        FakePrlctl fake(0);
        fake.otherwise({"VM dev exist running\n", 0, 200, {}});
        const Outcome<QString> outcome =
            runToEnd(PrlctlRunner(fake.candidates(), 20s), {QStringLiteral("status"), QStringLiteral("dev")});
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value(), QStringLiteral("VM dev exist running\n"));
    }

    // --- threads and concurrency ----------------------------------------------------------

    void resumesOnTheCallingThread()
    {
        FakePrlctl fake(0);
        fake.otherwise({"VM dev exist running\n", 0, 100, {}});
        const PrlctlRunner runner(fake.candidates());
        std::optional<QCoro::Task<>> task;
        auto into = start(runner, {QStringLiteral("status"), QStringLiteral("dev")}, task);
        // Back in the event loop before the child is done: the caller was not blocked.
        QVERIFY(!into->result);
        QTRY_VERIFY_WITH_TIMEOUT(into->result.has_value(), kTestTimeoutMs);
        QVERIFY(into->result->ok());
        QVERIFY(into->resumedOnMainThread);

        // A failing run resumes there too.
        fake.otherwise({"no such VM\n", 1, 100, {}});
        std::optional<QCoro::Task<>> failing;
        auto failed = start(runner, {QStringLiteral("status"), QStringLiteral("gone")}, failing);
        QTRY_VERIFY_WITH_TIMEOUT(failed->result.has_value(), kTestTimeoutMs);
        QVERIFY(isCommandFailed(*failed->result));
        QVERIFY(failed->resumedOnMainThread);
    }

    void fastRunFinishesWhileSlowOneRuns()
    {
        // Each child waits for its own release file, so the order is set by the test alone:
        // both are alive together, the one released first comes back first while the other
        // still runs. Runs neither queue behind each other nor share anything.
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) +
                                                  "\n"
                                                  "touch \"$D/started-$1\"\n"
                                                  "while [ ! -e \"$D/release-$1\" ]; do sleep 0.02; done\n"
                                                  "echo \"VM $2 exist $1\"\n");
        auto release = [&](const QString &name) {
            QFile(dir.filePath(QStringLiteral("release-") + name)).open(QIODevice::WriteOnly);
        };
        auto started = [&](const QString &name) {
            return QFile::exists(dir.filePath(QStringLiteral("started-") + name));
        };
        const PrlctlRunner runner({path});

        std::optional<QCoro::Task<>> fastTask, slowTask;
        auto fast = start(runner, {QStringLiteral("status"), QStringLiteral("dev")}, fastTask);
        QTRY_VERIFY_WITH_TIMEOUT(started(QStringLiteral("status")), kTestTimeoutMs);
        auto slow = start(runner, {QStringLiteral("start"), QStringLiteral("dev")}, slowTask);
        QTRY_VERIFY_WITH_TIMEOUT(started(QStringLiteral("start")), kTestTimeoutMs);

        release(QStringLiteral("status"));
        QTRY_VERIFY_WITH_TIMEOUT(fast->result.has_value(), kTestTimeoutMs);
        QVERIFY(!slow->result.has_value());
        QVERIFY(fast->result->ok());
        QCOMPARE(fast->result->value(), QStringLiteral("VM dev exist status\n"));

        release(QStringLiteral("start"));
        QTRY_VERIFY_WITH_TIMEOUT(slow->result.has_value(), kTestTimeoutMs);
        QVERIFY(slow->result->ok());
        QCOMPARE(slow->result->value(), QStringLiteral("VM dev exist start\n"));
    }

    void descriptorsStayPrivate()
    {
        // A child holds only its standard streams: neither a descriptor the program opened
        // without close-on-exec nor the pipe of another run. And our pipe ends are
        // close-on-exec, so children that other parts of the program start never hold them
        // (a child holding another run's write end would keep that run from ever ending).
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) +
                                                  "\n"
                                                  "touch \"$D/started-$1\"\n"
                                                  "while [ ! -e \"$D/release-$1\" ]; do sleep 0.02; done\n"
                                                  "if [ -e /dev/fd/$2 ]; then echo leaked; else echo private; fi\n");
        const int leaky = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
        QVERIFY(leaky > 2);
        const PrlctlRunner runner({path});
        std::optional<QCoro::Task<>> task;
        auto run = start(runner, {QStringLiteral("one"), QString::number(leaky)}, task);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("started-one"))), kTestTimeoutMs);

        // Pipes we were handed at start-up are not ours to judge.
        QList<int> inheritablePipes = openInheritablePipes();
        for (int fd : m_pipesAtStart)
            inheritablePipes.removeAll(fd);
        QFile(dir.filePath(QStringLiteral("release-one"))).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(run->result.has_value(), kTestTimeoutMs);
        ::close(leaky);
        QCOMPARE(inheritablePipes, QList<int>());
        QVERIFY(run->result->ok());
        QCOMPARE(run->result->value(), QStringLiteral("private\n"));
    }

    void manyRunsAtOnce()
    {
        // Every child waits until all of them have started: runs that were queued or capped
        // could never all be alive together, and the children would give up.
        const int count = 8;
        QTemporaryDir dir;
        const QString path = writeShellScript(dir.path(), QStringLiteral("prlctl"),
                                              "D=" + QFile::encodeName(FakePrlctl::shellQuote(dir.path())) +
                                                  "\n"
                                                  "touch \"$D/started-$2\"\n"
                                                  "i=0\n"
                                                  "while [ \"$(ls \"$D\" | grep -c '^started-')\" -lt " +
                                                  QByteArray::number(count) +
                                                  " ]; do\n"
                                                  "  i=$((i + 1)); [ $i -gt 1000 ] && { echo alone; exit 1; }\n"
                                                  "  sleep 0.02\n"
                                                  "done\n"
                                                  "echo \"VM $2 exist running\"\n");
        const PrlctlRunner runner({path});
        std::vector<std::optional<QCoro::Task<>>> tasks(count);
        std::vector<std::shared_ptr<Collected>> results;
        for (int i = 0; i < count; ++i)
            results.push_back(
                start(runner, {QStringLiteral("status"), QStringLiteral("vm%1").arg(i)}, tasks[size_t(i)]));
        QVERIFY(spinUntil(
            [&] {
                return std::all_of(results.begin(), results.end(), [](const auto &r) { return r->result.has_value(); });
            },
            60000));
        for (int i = 0; i < count; ++i) {
            const Outcome<QString> &outcome = *results[size_t(i)]->result;
            QVERIFY2(outcome.ok(), qPrintable(outcome.ok() ? QString() : outcome.errorDescription()));
            QCOMPARE(outcome.value(), QStringLiteral("VM vm%1 exist running\n").arg(i));
        }
    }

    void runnerMayGoAwayDuringARun()
    {
        FakePrlctl fake(0);
        fake.otherwise({"VM dev exist stopped\n", 0, 200, {}});
        auto runner = std::make_unique<PrlctlRunner>(fake.candidates());
        auto into = std::make_shared<Collected>();
        QCoro::Task<> task = collect(runner->runPrlctl({QStringLiteral("status"), QStringLiteral("dev")}), into);
        runner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(into->result.has_value(), kTestTimeoutMs);
        QVERIFY(into->result->ok());
        QCOMPARE(into->result->value(), QStringLiteral("VM dev exist stopped\n"));
    }

    void exitIsNotHeldByABlockedWorker()
    {
        // The program quits while a worker waits on a child that would run for a minute:
        // the process ends at once all the same.
        QTemporaryDir dir;
        const QString script =
            writeShellScript(dir.path(), QStringLiteral("prlctl"),
                             "echo $$ > " +
                                 QFile::encodeName(FakePrlctl::shellQuote(dir.filePath(QStringLiteral("child")))) +
                                 "\nsleep 60\n");
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIREO_RUNNER_EXIT_PROBE"), script);
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        probe.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(probe.waitForFinished(40000));
        const qint64 elapsed = clock.elapsed();
        const qint64 child = readPidFile(dir.filePath(QStringLiteral("child")));
        if (child > 0)
            ::kill(-pid_t(child), SIGKILL); // the orphaned child is ours to clean up
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(child > 0);
        QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    }

    // --- descriptions -----------------------------------------------------------------------

    void descriptions_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("description");
        QTest::newRow("trailing newline") << QStringLiteral("failed\n") << QStringLiteral("failed");
        QTest::newRow("CRLF and tabs") << QStringLiteral("\t failed \r\n") << QStringLiteral("failed");
        QTest::newRow("inner breaks stay")
            << QStringLiteral("\nline one\n\nline two\n") << QStringLiteral("line one\n\nline two");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only white space") << QStringLiteral(" \n\r\t\v\f") << QString();
        QTest::newRow("NEL, LS, PS") << QStringLiteral("\u0085\u2028failed\u2029") << QStringLiteral("failed");
        QTest::newRow("no-break and ideographic space")
            << QStringLiteral("\u00A0\u3000failed\u2007\u202F") << QStringLiteral("failed");
        QTest::newRow("en quad to hair space")
            << QStringLiteral("\u2000\u200Afailed\u205F") << QStringLiteral("failed");
        QTest::newRow("zero-width space is not white space")
            << QStringLiteral("\u200Bfailed") << QStringLiteral("\u200Bfailed");
        QTest::newRow("emoji at the ends stays")
            << QStringLiteral(" \U0001F600 failed \U0001F600\n") << QStringLiteral("\U0001F600 failed \U0001F600");
    }

    void descriptions()
    {
        QFETCH(QString, payload);
        QFETCH(QString, description);
        const VireoError error = VireoError::commandFailed(payload);
        QCOMPARE(error.message(), payload);
        QCOMPARE(error.errorDescription(), description);
        QCOMPARE(errorDescription(Failure(error)), description);
    }

    void otherDescriptions()
    {
        QCOMPARE(VireoError::prlctlNotFound().errorDescription(), QStringLiteral("Parallels prlctl was not found."));
        QCOMPARE(errorDescription(Failure(SystemError{QStringLiteral(" Permission denied\n")})),
                 QStringLiteral(" Permission denied\n"));
    }
};

// The probe for exitIsNotHeldByABlockedWorker: starts a run of a child that never ends on
// its own, lets the event loop turn a little, then leaves main.
static int exitProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const PrlctlRunner runner({qEnvironmentVariable("VIREO_RUNNER_EXIT_PROBE")});
    auto into = std::make_shared<Collected>();
    QCoro::Task<> task = collect(runner.runPrlctl({QStringLiteral("start"), QStringLiteral("vm")}), into);
    QTimer::singleShot(300, &app, &QCoreApplication::quit);
    app.exec();
    return into->result ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VIREO_RUNNER_EXIT_PROBE"))
        return exitProbe(argc, argv);
    QCoreApplication app(argc, argv);
    TestRunner test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runner.moc"
