// SPDX-License-Identifier: MIT
// Output from prlctl that no real prlctl would print: far too much of it, binary garbage,
// VM names built to make the name sort expensive. Each must come back as a result (or a
// reported failure), never a crash, a hang or a sanitizer report.
#include "app/VireoVMController.h"
#include "core/Text.h"
#include "core/Utf8.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "hypervisor/parallels/StatusParsing.h"
#include "platform/Process.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

bool hasUnpairedSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Peak resident memory of this process so far, in MB (Linux; 0 elsewhere).
qint64 peakResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

QByteArray garbage(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(random.bounded(256));
    // None of the status words may appear by chance, or the expected result would change.
    for (char &b : bytes)
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            b = char(0x80 | (b & 0x3F));
    return bytes;
}

QByteArray vmList(const QStringList &names)
{
    QJsonArray array;
    for (int i = 0; i < names.size(); ++i)
        array.append(QJsonObject{{QStringLiteral("uuid"), QStringLiteral("{%1}").arg(i)},
                                 {QStringLiteral("name"), names.at(i)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestHostileOutput : public QObject {
    Q_OBJECT

private slots:
    void init() { QStandardPaths::setTestModeEnabled(true); }

    // 100 MB of output is read whole: it is below the runner's limit. The cost is memory while the
    // result is worked on (the bytes, their UTF-16 text at twice the size, the lower-case
    // copy parseStatus makes), given back once the status is stored.
    void hundredMegabytesComeBackWhole()
    {
        constexpr qsizetype filler = 100'000'000;
        FakePrlctl fake;
        TestEnvironment t(fake);
        const QString script = t.temp->filePath(QStringLiteral("big/prlctl"));
        QDir().mkpath(QFileInfo(script).path());
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nhead -c 100000000 /dev/zero | tr '\\000' x\necho ' VM big exist running'\n");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const qint64 before = peakResidentMB();

        const Outcome<ProcessResult> raw =
            spawnAndCollect(script, {QStringLiteral("status"), QStringLiteral("big")}, 120s);
        QVERIFY(raw.ok());
        QCOMPARE(raw.value().output.size(), filler + qsizetype(sizeof(" VM big exist running\n") - 1));
        QVERIFY(raw.value().output.endsWith(" VM big exist running\n"));
        QCOMPARE(raw.value().exitStatus, 0);

        t.env.prlctlCandidates = {script};
        t.env.prlctlTimeLimit = 120s;
        t.env.statusInterval = 1h;
        const ServerDefinition big = makeServer(QStringLiteral("big"));
        t.storeServers({big});
        VireoVMController controller(t.env);
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(big.id) == VMStatus::running(), 120000);
        qInfo("peak resident memory: %lld MB before, %lld MB after", before, peakResidentMB());
    }

    // Random bytes (NULs, stray continuation bytes, cut-off sequences) as the output of
    // each command: decoded with U+FFFD, never an unpaired surrogate, reported as usual.
    void binaryGarbage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        for (quint32 seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(seed))) << garbage(seed, 64 * 1024);
        QTest::newRow("NULs") << QByteArray(4096, '\0');
        QTest::newRow("surrogates and cut-offs")
            << QByteArray("\xED\xA0\x80\xED\xBF\xBF\xF0\x9F\x98\x20\xF0\x9F\x98\xFF\xC0\xAF");
    }

    void binaryGarbage()
    {
        QFETCH(QByteArray, bytes);
        const QString text = decodeUtf8Lossy(bytes);
        QVERIFY(!hasUnpairedSurrogate(text));
        QVERIFY(text.contains(QChar(QChar::ReplacementCharacter)) || bytes.count('\0') == bytes.size());

        FakePrlctl fake;
        fake.onPattern(QStringLiteral("'status '*"), {bytes, 0, 0, {}});
        fake.onPattern(QStringLiteral("'stop '*"), {bytes, 1, 0, {}});
        fake.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {bytes, 0, 0, {}});
        TestEnvironment t(fake);
        t.env.statusInterval = 1h;
        t.env.powerActionPause = 10ms;
        const ServerDefinition web = makeServer(QStringLiteral("web"));
        t.storeServers({web});
        VireoVMController controller(t.env);

        const VMStatus expected = unavailableStatus(trimmedText(text));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == expected, kTestTimeoutMs);
        QVERIFY(controller.lastError().has_value());
        QVERIFY2(controller.lastError()->startsWith(
                     QStringLiteral("The VM list from prlctl could not be read as JSON")),
                 qPrintable(controller.lastError()->left(200)));
        QVERIFY(controller.discoveredVMs().isEmpty());
        QVERIFY(!controller.discovering());

        controller.powerAction(web, {QStringLiteral("stop"), QStringLiteral("web")});
        QTRY_VERIFY_WITH_TIMEOUT(controller.lastError() == trimmedText(text), kTestTimeoutMs);
        QVERIFY(!hasUnpairedSurrogate(*controller.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(controller.statusFor(web.id) == expected, kTestTimeoutMs);
    }

    // Ten servers answering with megabytes of status text each (the state word missing,
    // or a failing exit) keep only the beginning of it as their message.
    void pagesOfStatusTextKeepTheirBeginning_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no state word") << 0;
        QTest::newRow("failing exit") << 1;
    }

    void pagesOfStatusTextKeepTheirBeginning()
    {
        QFETCH(int, exitCode);
        const QByteArray page = QByteArray(5'000'000, 'x') + '\n';
        FakePrlctl fake;
        fake.onPattern(QStringLiteral("'status '*"), {page, exitCode, 0, {}});
        fake.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")}, {QByteArray("[]"), 0, 0, {}});
        TestEnvironment t(fake);
        t.env.statusInterval = 1h;
        QList<ServerDefinition> servers;
        for (int i = 0; i < 10; ++i)
            servers << makeServer(QStringLiteral("big-%1").arg(i));
        t.storeServers(servers);
        VireoVMController controller(t.env);
        const VMStatus expected = VMStatus::unavailable(QString(kStatusMessageLimit, QLatin1Char('x')));
        QVERIFY(spinUntil(
            [&] {
                return std::all_of(servers.cbegin(), servers.cend(),
                                   [&](const ServerDefinition &s) { return controller.statusFor(s.id) == expected; });
            },
            60000));
    }

    // Digit runs in names are compared by value however long they are, and the cost of a
    // sort key grows with its own name only. Keys used to pad every run to the longest run
    // of the whole list: one name of 20,000 digits and one of 20,000 one-digit runs made
    // a key of 400 million characters (tens of seconds, gigabytes).
    void digitRunsInNamesStayCheap()
    {
        const QString longRun(20000, QLatin1Char('9'));
        QStringList manyRuns;
        for (int i = 0; i < 20000; ++i)
            manyRuns << QStringLiteral("1");
        const QStringList names{longRun,
                                manyRuns.join(QLatin1Char(' ')),
                                QStringLiteral("vm18446744073709551616"),
                                QStringLiteral("vm18446744073709551615"),
                                QStringLiteral("vm0009"),
                                QStringLiteral("vm9"),
                                QStringLiteral("vm10")};
        const Outcome<QList<ParallelsVM>> parsed = parseDiscoveryOutput(QString::fromUtf8(vmList(names)));
        QVERIFY(parsed.ok());
        QStringList order;
        for (const ParallelsVM &vm : parsed.value())
            order << vm.name.left(24);
        const QStringList expected{manyRuns.join(QLatin1Char(' ')).left(24),
                                   longRun.left(24),
                                   QStringLiteral("vm0009"),
                                   QStringLiteral("vm9"),
                                   QStringLiteral("vm10"),
                                   QStringLiteral("vm18446744073709551615"),
                                   QStringLiteral("vm18446744073709551616")};
        QCOMPARE(order, expected);
        QCOMPARE(localizedStandardCompare(longRun, longRun + QLatin1Char('0')), -1);
        QCOMPARE(localizedStandardCompare(QStringLiteral("a007b"), QStringLiteral("A7B")), 0);
    }

    // Names the collation ignores whole (NULs, control characters) sort equal to the
    // empty name and keep their order; the pairwise comparison agrees with the sort.
    void ignorableNamesCompareAsTheSortDoes()
    {
        const QString nuls(3, QChar(0));
        const QString controls = QStringLiteral("\u0001\u0002");
        QCOMPARE(localizedStandardCompare(nuls, QString()), 0);
        QCOMPARE(localizedStandardCompare(QString(), controls), 0);
        const Outcome<QList<ParallelsVM>> parsed =
            parseDiscoveryOutput(QString::fromUtf8(vmList({nuls, QString(), controls, QStringLiteral("a")})));
        QVERIFY(parsed.ok());
        QStringList order;
        for (const ParallelsVM &vm : parsed.value())
            order << vm.name;
        QCOMPARE(order, QStringList({nuls, QString(), controls, QStringLiteral("a")}));
    }
};

QTEST_GUILESS_MAIN(TestHostileOutput)
#include "tst_hostileoutput.moc"
