// SPDX-License-Identifier: MIT
// The event-loop runner's one watcher for every child of a thread: many children ending in
// the same turn, each awaiting coroutine starting its next run from its resumption (so the
// records of runs just ended are taken again at once), and one notifier however many
// children run.
#include "fixtures/TestDoubles.h"
#include "platform/Process.h"

#include <QtTest>

#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

QByteArray quoted(const QString &path)
{
    QByteArray text = QFile::encodeName(path);
    text.replace('\'', "'\\''");
    return "'" + text + "'";
}

// A child that says it started, waits for the release file, then prints its name in enough
// lines that the answer spans several writes, and exits.
QString writeWaitingChild(const QString &dir)
{
    return writeShellScript(dir, QStringLiteral("child"),
                            "D=" + quoted(dir) +
                                "\n"
                                "touch \"$D/started-$1\"\n"
                                "while [ ! -e \"$D/release\" ]; do sleep 0.01; done\n"
                                "i=1\nwhile [ $i -le 30 ]; do echo \"$1 line $i\"; i=$((i + 1)); done\n");
}

QByteArray answerOf(const QByteArray &name)
{
    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += name + " line " + QByteArray::number(i) + "\n";
    return text;
}

struct Chain {
    std::vector<QByteArray> outputs;
    std::vector<QByteArray> expected;
    bool failed = false;
    bool done = false;
};

// Runs `links` children one after the other, the next started from the resumption of the
// one before.
QCoro::Task<> runChain(QString program, QByteArray name, int links, std::shared_ptr<Chain> chain)
{
    for (int link = 0; link < links; ++link) {
        const QByteArray tag = name + "-" + QByteArray::number(link);
        chain->expected.push_back(link == 0 ? answerOf(tag) : tag + "\n");
        // The first link waits for the common release, so that every chain's first child
        // ends in the same turn; the later ones answer at once.
        const QString executable = link == 0 ? program : QStringLiteral("/bin/echo");
        QStringList arguments;
        arguments << QString::fromLatin1(tag);
        const Outcome<ProcessResult> outcome = co_await collectAsync(executable, arguments, 60s);
        if (!outcome.ok() || outcome.value().exitStatus != 0) {
            chain->failed = true;
            break;
        }
        chain->outputs.push_back(outcome.value().output);
    }
    chain->done = true;
}

// Counts the distinct socket notifiers whose activations reach their receivers.
class NotifierCount : public QObject {
public:
    NotifierCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~NotifierCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    qsizetype count() const { return m_seen.size(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::SockAct && qobject_cast<QSocketNotifier *>(watched))
            m_seen.insert(watched);
        return false;
    }

private:
    QSet<QObject *> m_seen;
};

} // namespace

class TestChildWatcher : public QObject {
    Q_OBJECT

private slots:
    void childrenEndingTogetherKeepTheirAnswers_data()
    {
        QTest::addColumn<int>("chains");
        QTest::addColumn<int>("links");
        QTest::addColumn<bool>("longRunning");
        // Pipes watched: the children run past the moment their pipes join the watch, so
        // their answers are read through it, not only at their exits.
        QTest::newRow("one child") << 1 << 3 << false;
        QTest::newRow("eight together") << 8 << 3 << false;
        QTest::newRow("forty together") << 40 << 2 << false;
        QTest::newRow("eight together, pipes watched") << 8 << 3 << true;
        QTest::newRow("forty together, pipes watched") << 40 << 2 << true;
    }

    void childrenEndingTogetherKeepTheirAnswers()
    {
        QFETCH(int, chains);
        QFETCH(int, links);
        QFETCH(bool, longRunning);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = writeWaitingChild(dir.path());

        std::vector<std::shared_ptr<Chain>> results;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < chains; ++i) {
            results.push_back(std::make_shared<Chain>());
            tasks.push_back(runChain(program, "c" + QByteArray::number(i), links, results.back()));
        }
        QVERIFY(spinUntil(
            [&] {
                for (int i = 0; i < chains; ++i)
                    if (!QFile::exists(dir.filePath(QStringLiteral("started-c%1-0").arg(i))))
                        return false;
                return true;
            },
            60000));
        if (longRunning)
            QTest::qWait(300); // past the moment a running child's pipe is watched
        QFile(dir.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
        QVERIFY(spinUntil(
            [&] { return std::all_of(results.begin(), results.end(), [](const auto &c) { return c->done; }); }, 60000));
        for (const auto &chain : results) {
            QVERIFY(!chain->failed);
            QCOMPARE(chain->outputs.size(), chain->expected.size());
            for (size_t i = 0; i < chain->outputs.size(); ++i)
                QCOMPARE(chain->outputs[i], chain->expected[i]);
        }
    }

    void oneNotifierForAllChildren()
    {
        // However many children run at once, the event loop watches one descriptor for
        // them: no notifier (or object) is made per child.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = writeWaitingChild(dir.path());
        NotifierCount notifiers;
        const int count = 12;
        std::vector<std::shared_ptr<Chain>> results;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < count; ++i) {
            results.push_back(std::make_shared<Chain>());
            tasks.push_back(runChain(program, "n" + QByteArray::number(i), 1, results.back()));
        }
        QVERIFY(spinUntil(
            [&] {
                for (int i = 0; i < count; ++i)
                    if (!QFile::exists(dir.filePath(QStringLiteral("started-n%1-0").arg(i))))
                        return false;
                return true;
            },
            60000));
        QTest::qWait(300); // long enough for every child's pipe to be watched as well
        QFile(dir.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
        QVERIFY(spinUntil(
            [&] { return std::all_of(results.begin(), results.end(), [](const auto &c) { return c->done; }); }, 60000));
        for (const auto &chain : results) {
            QVERIFY(!chain->failed);
            QCOMPARE(chain->outputs, chain->expected);
        }
        QCOMPARE(notifiers.count(), qsizetype(1));
    }
};

QTEST_GUILESS_MAIN(TestChildWatcher)

#include "tst_childwatcher.moc"
