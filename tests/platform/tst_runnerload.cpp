// SPDX-License-Identifier: MIT
// The runner under a loaded machine: what a child wrote before it exited always comes back,
// however late the event loop gets round to the pipe. Two ways in: a notifier held back
// on purpose (an application event filter that keeps the pipe's activations from the run
// for a while, as a starved event loop does), and a stress run of many children at once
// beside CPU hogs and a main thread kept busy between the runs.
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "platform/Process.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Collected {
    std::optional<Outcome<ProcessResult>> result;
    std::function<void()> onDone;
};

QCoro::Task<> collect(QCoro::Task<Outcome<ProcessResult>> run, std::shared_ptr<Collected> into)
{
    Outcome<ProcessResult> outcome = co_await run;
    into->result.emplace(std::move(outcome));
    if (into->onDone)
        into->onDone();
}

QByteArray quoted(const QString &path) { return QFile::encodeName(FakePrlctl::shellQuote(path)); }

// Whether a notifier on fd tells of a child's pipe: the pipe itself, or the kernel queue
// (an epoll set) through which the runner hears of its children's pipes and exits.
bool carriesPipe(qintptr fd)
{
    struct stat info {};
    if (::fstat(int(fd), &info) == 0 && S_ISFIFO(info.st_mode))
        return true;
    char target[64] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(qlonglong(fd));
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 && QByteArray(target, int(n)) == "anon_inode:[eventpoll]";
}

// Keeps every activation of a notifier that carries a pipe from its receiver while held:
// it stays readable and is reported again on each turn, so this is what a main thread too
// busy to get to that notifier looks like to the run. Exit watches of their own (pidfds)
// pass; a queue that carries the exits with the pipes holds them back too.
class PipeNotifierHold : public QObject {
public:
    explicit PipeNotifierHold(std::chrono::milliseconds length) : m_length(length)
    {
        m_clock.start();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PipeNotifierHold() override { QCoreApplication::instance()->removeEventFilter(this); }

    int heldBack() const { return m_heldBack; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::SockAct || m_clock.elapsed() >= m_length.count())
            return false;
        auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        if (!notifier || notifier->type() != QSocketNotifier::Read || !carriesPipe(notifier->socket()))
            return false;
        ++m_heldBack;
        QThread::msleep(1); // it is reported again at once; no need to spin flat out
        return true;
    }

private:
    std::chrono::milliseconds m_length;
    QElapsedTimer m_clock;
    int m_heldBack = 0;
};

// Threads that keep every CPU busy until stopped: the machine a full test run makes.
class CpuHogs {
public:
    explicit CpuHogs(unsigned perCpu)
    {
        const unsigned count = std::max(1u, std::thread::hardware_concurrency()) * perCpu;
        for (unsigned i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~CpuHogs()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

void busyFor(std::chrono::milliseconds length)
{
    QElapsedTimer clock;
    clock.start();
    volatile unsigned long spin = 0;
    while (clock.elapsed() < length.count())
        spin = spin + 1;
}

// The answer a stress child prints: its name and enough lines that it spans many writes.
QByteArray expectedAnswer(const QByteArray &name, int lines)
{
    QByteArray text;
    for (int i = 1; i <= lines; ++i)
        text += "VM " + name + " line " + QByteArray::number(i) + " exist running\n";
    return text;
}

} // namespace

class TestRunnerLoad : public QObject {
    Q_OBJECT

private slots:
    void answerSurvivesALateNotifier_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("helper");

        // Written and exited at once: the exit is seen, the grace starts, and the pipe
        // has not had its turn yet when the grace is over.
        QTest::newRow("answer written before the exit")
            << QByteArray("echo \"VM dev exist running\"\n") << QByteArray("VM dev exist running\n") << false;
        QTest::newRow("answer as big as the pipe holds")
            << QByteArray("i=0\nwhile [ $i -lt 1000 ]; do echo \"line $i of the answer, padded to sixty "
                          "bytes....\"; i=$((i + 1)); done\n")
            <<
            [] {
                QByteArray text;
                for (int i = 0; i < 1000; ++i)
                    text += "line " + QByteArray::number(i) + " of the answer, padded to sixty bytes....\n";
                return text;
            }()
            << false;
        QTest::newRow("standard error too, in the one pipe")
            << QByteArray("echo out\necho err >&2\nexit 4\n") << QByteArray("out\nerr\n") << false;
        // A helper in a session of its own keeps the pipe: what it wrote within the grace
        // is part of the answer, what it writes after the grace is not.
        QTest::newRow("helper writes within the grace")
            << QByteArray("setsid sh -c 'sleep 0.05; echo \"helper early\"; exec sleep 30' &\n"
                          "echo $! > \"$D/helper\"\necho \"VM dev exist running\"\n")
            << QByteArray("VM dev exist running\nhelper early\n") << true;
        QTest::newRow("helper writes after the grace")
            << QByteArray("setsid sh -c 'sleep 1.5; echo \"helper late\"; exec sleep 30' &\n"
                          "echo $! > \"$D/helper\"\necho \"VM dev exist running\"\n")
            << QByteArray("VM dev exist running\n") << true;
    }

    void answerSurvivesALateNotifier()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, expected);
        QFETCH(bool, helper);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The helper leaves the child's group (setsid), so the run's end leaves it alone,
        // as it would a real prlctl's helper.
        const QString path =
            writeShellScript(dir.path(), QStringLiteral("prlctl"), "D=" + quoted(dir.path()) + "\n" + script);

        // Held for longer than the grace after the exit.
        PipeNotifierHold hold(kExitGrace * 2);
        auto into = std::make_shared<Collected>();
        QCoro::Task<> task = collect(collectAsync(path, {QStringLiteral("status")}, 20s), into);
        QVERIFY(spinUntil([&] { return into->result.has_value(); }, kTestTimeoutMs));
        if (helper) {
            const qint64 pid = readPidFile(dir.filePath(QStringLiteral("helper")));
            QVERIFY(pid > 0);
            ::kill(pid_t(pid), SIGKILL); // ours to clean up
        }
        QVERIFY(hold.heldBack() > 0); // the pipe really was late
        QVERIFY(into->result->ok());
        const ProcessResult &result = into->result->value();
        QVERIFY(!result.timedOut);
        QVERIFY(!result.overLimit);
        QCOMPARE(result.output, expected);
    }

    void stressFastAndSlowChildrenUnderLoad()
    {
        // Rounds of many children at once: fast ones that answer at once, slow ones that
        // answer later and exit straight after their last write, some with answers that
        // take many writes.
        // Every CPU is taken by busy threads, and the main thread stays busy for a while
        // after each finished run, so turns of the event loop come late and in bursts.
        // Beside them, worker threads run the blocking runner on slow children.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fast =
            writeShellScript(dir.path(), QStringLiteral("fast"), "echo \"VM $1 line 1 exist running\"\n");
        const QString slow = writeShellScript(dir.path(), QStringLiteral("slow"),
                                              "sleep \"$2\"\ni=1\nwhile [ $i -le \"$3\" ]; do\n"
                                              "  echo \"VM $1 line $i exist running\"; i=$((i + 1))\ndone\n");

        const int rounds = 4;
        const int perKind = 14;
        CpuHogs hogs(1);
        int checked = 0;
        for (int round = 0; round < rounds; ++round) {
            struct Expected {
                std::shared_ptr<Collected> into;
                QByteArray output;
                QString name;
            };
            std::vector<Expected> runs;
            std::vector<QCoro::Task<>> tasks;
            auto add = [&](const QString &program, const QByteArray &name, const QStringList &more, int lines) {
                auto into = std::make_shared<Collected>();
                into->onDone = [] { busyFor(40ms); };
                tasks.push_back(
                    collect(collectAsync(program, QStringList{QString::fromLatin1(name)} + more, 60s), into));
                runs.push_back({into, expectedAnswer(name, lines), QString::fromLatin1(name)});
            };
            for (int i = 0; i < perKind; ++i) {
                const QByteArray tag = QByteArray::number(round) + "-" + QByteArray::number(i);
                add(fast, "fast" + tag, {}, 1);
                // Slow answers that end at different moments, some bigger than one write.
                const QString delay = QString::number(0.05 + 0.04 * (i % 8), 'f', 2);
                add(slow, "slow" + tag, {delay, QString::number(1 + 40 * (i % 3))}, 1 + 40 * (i % 3));
            }

            // The blocking runner on threads of its own, at the same time.
            std::vector<std::optional<Outcome<ProcessResult>>> blocking(4);
            std::vector<std::thread> workers;
            for (size_t i = 0; i < blocking.size(); ++i)
                workers.emplace_back([&, i] {
                    blocking[i].emplace(spawnAndCollect(slow,
                                                        {QStringLiteral("thread%1-%2").arg(round).arg(i),
                                                         QStringLiteral("0.1"), QStringLiteral("30")},
                                                        60s));
                });

            const bool allBack = spinUntil(
                [&] {
                    return std::all_of(runs.begin(), runs.end(),
                                       [](const Expected &e) { return e.into->result.has_value(); });
                },
                120000);
            for (std::thread &t : workers)
                t.join();
            QVERIFY(allBack);
            for (const Expected &e : runs) {
                QVERIFY2(e.into->result->ok(), qPrintable(e.name));
                QCOMPARE(e.into->result->value().output, e.output);
                ++checked;
            }
            for (size_t i = 0; i < blocking.size(); ++i) {
                QVERIFY(blocking[i].has_value() && blocking[i]->ok());
                QCOMPARE(blocking[i]->value().output,
                         expectedAnswer(QStringLiteral("thread%1-%2").arg(round).arg(i).toLatin1(), 30));
                ++checked;
            }
        }
        QCOMPARE(checked, rounds * (2 * perKind + 4));
    }
};

QTEST_GUILESS_MAIN(TestRunnerLoad)

#include "tst_runnerload.moc"
