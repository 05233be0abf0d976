#include "app/StatusIndicator.h"
#include "app/VireoVMController.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QStandardPaths>
#include <QTest>

Q_DECLARE_METATYPE(IndicatorColor)

namespace {

// One letter per server, in list order: R running, S stopped, U unavailable, C checking
// (stored), P suspended (paused), T transitioning, - nothing stored for that server.
std::optional<VMStatus> statusOf(QChar code, int index)
{
    switch (code.toLatin1()) {
    case 'R':
        return VMStatus::running();
    case 'S':
        return VMStatus::stopped();
    case 'U':
        return VMStatus::unavailable(QStringLiteral("no VM %1").arg(index));
    case 'C':
        return VMStatus::checking();
    case 'P':
        return VMStatus::suspended();
    case 'T':
        return VMStatus::transitioning();
    default:
        return std::nullopt;
    }
}

struct Scenario {
    QList<ServerDefinition> servers;
    QHash<QUuid, VMStatus> statuses;
};

// `codes` for the servers; `strays` are statuses stored for ids that belong to no server.
Scenario scenario(const QString &codes, const QString &strays)
{
    Scenario s;
    for (int i = 0; i < codes.size(); ++i) {
        ServerDefinition server = makeServer(QStringLiteral("s%1").arg(i));
        if (const auto status = statusOf(codes.at(i), i))
            s.statuses.insert(server.id, *status);
        s.servers.append(server);
    }
    for (int i = 0; i < strays.size(); ++i) {
        if (const auto status = statusOf(strays.at(i), i))
            s.statuses.insert(QUuid::createUuid(), *status);
    }
    return s;
}

} // namespace

namespace QTest {
template <>
char *toString(const IndicatorColor &color)
{
    return qstrdup(indicatorColorName(color));
}
} // namespace QTest

class TestStatusIndicator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fold_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("strays");
        QTest::addColumn<IndicatorColor>("expected");

        using C = IndicatorColor;
        QTest::newRow("no servers") << "" << "" << C::gray;
        QTest::newRow("no servers, stray running status") << "" << "R" << C::gray;
        QTest::newRow("one server not queried yet") << "-" << "" << C::orange;
        QTest::newRow("one running, one not queried yet") << "R-" << "" << C::orange;
        QTest::newRow("one running") << "R" << "" << C::green;
        QTest::newRow("all running") << "RRR" << "" << C::green;
        QTest::newRow("running and stopped") << "RS" << "" << C::orange;
        QTest::newRow("stopped and running") << "SR" << "" << C::orange;
        QTest::newRow("running and unavailable") << "RU" << "" << C::orange;
        QTest::newRow("all stopped") << "SSS" << "" << C::red;
        QTest::newRow("stopped and unavailable") << "SU" << "" << C::red;
        QTest::newRow("single unavailable") << "U" << "" << C::red;
        QTest::newRow("unavailable with different messages") << "UU" << "" << C::red;
        QTest::newRow("suspended among stopped") << "SPS" << "" << C::orange;
        QTest::newRow("suspended alone") << "P" << "" << C::orange;
        QTest::newRow("checking stored among stopped") << "SCU" << "" << C::orange;
        QTest::newRow("transitioning among running") << "RTR" << "" << C::orange;
        QTest::newRow("transitioning among unavailable") << "UT" << "" << C::orange;
        QTest::newRow("stray stopped does not spoil green") << "RR" << "S" << C::green;
        QTest::newRow("stray running does not lift red") << "SU" << "RR" << C::red;
        QTest::newRow("stray transitioning does not make red orange") << "S" << "T" << C::red;
    }
    void fold()
    {
        QFETCH(QString, codes);
        QFETCH(QString, strays);
        QFETCH(IndicatorColor, expected);
        const Scenario s = scenario(codes, strays);
        QCOMPARE(indicatorColor(s.servers, s.statuses), expected);
    }

    // What the tooltip says after "Server status".
    void summary_data()
    {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no servers") << "" << "Server status: no servers";
        QTest::newRow("not queried yet counts as checking") << "--" << "Server status: 2 checking";
        QTest::newRow("running and stopped") << "RSR" << "Server status: 2 running, 1 stopped";
        QTest::newRow("fixed order, not list order") << "SUR" << "Server status: 1 running, 1 stopped, 1 unavailable";
        QTest::newRow("all six") << "UCTPSR"
                                 << "Server status: 1 running, 1 stopped, 1 suspended, 1 working, 1 checking, "
                                    "1 unavailable";
        QTest::newRow("unavailable with different messages count together") << "UU" << "Server status: 2 unavailable";
        QTest::newRow("one running") << "R" << "Server status: 1 running";
    }
    void summary()
    {
        QFETCH(QString, codes);
        QFETCH(QString, expected);
        const Scenario s = scenario(codes, QStringLiteral("RS")); // strays never count
        QList<VMStatus> statuses;
        for (const ServerDefinition &server : s.servers)
            statuses.append(s.statuses.value(server.id, VMStatus::checking()));
        QCOMPARE(statusSummary(statuses), expected);
    }

    // The controller form reads statusFor, so a server without a stored status is checking,
    // and it follows the controller's current lists.
    void followsController()
    {
        QStandardPaths::setTestModeEnabled(true);
        FakePrlctl prlctl;
        prlctl.otherwise({"[]", 0, 0, {}});
        TestEnvironment t(prlctl);
        const ServerDefinition a = makeServer("a"), b = makeServer("b");
        t.storeServers({a, b});
        VireoVMController vm(t.env);

        QCOMPARE(indicatorColor(vm), IndicatorColor::orange);
        vm.setStatus(a.id, VMStatus::running());
        QCOMPARE(indicatorColor(vm), IndicatorColor::orange);
        vm.setStatus(b.id, VMStatus::running());
        QCOMPARE(indicatorColor(vm), IndicatorColor::green);
        vm.setStatus(a.id, VMStatus::stopped());
        vm.setStatus(b.id, VMStatus::unavailable("gone"));
        QCOMPARE(indicatorColor(vm), IndicatorColor::red);
        vm.setServers({});
        QCOMPARE(indicatorColor(vm), IndicatorColor::gray);
    }
};

QTEST_GUILESS_MAIN(TestStatusIndicator)
#include "tst_statusindicator.moc"
