// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/StatusParsing.h"

#include <QtTest>

// Needed for VMStatus to serve as a column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(VMStatus)

namespace QTest {
template <> char *toString(const VMStatus &status)
{
    // Indexed by the number behind kind(), so the order must follow those values; a new kind
    // without a name here would read past the end of the array.
    static const char *const names[] = {"unavailable", "checking", "running", "stopped", "suspended", "transitioning"};
    QByteArray text = names[int(status.kind())];
    // Spaces are exempt from the percent-encoding and stay readable, while a line break shows as
    // %0A and non-ASCII text as its UTF-8 bytes.
    if (status.is(VMStatus::Case::unavailable))
        text += "(" + status.message().toUtf8().toPercentEncoding(" ") + ")";
    // QtTest releases the result with delete[], which matches the new[] inside qstrdup.
    return qstrdup(text.constData());
}
} // namespace QTest

class TestStatusParsing : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<VMStatus>("expected");

        QTest::newRow("running") << QStringLiteral("VM dev-box exist running\n") << VMStatus::running();
        QTest::newRow("running, upper case") << QStringLiteral("VM dev-box exist RUNNING\n") << VMStatus::running();
        QTest::newRow("stopped") << QStringLiteral("VM dev-box exist stopped\n") << VMStatus::stopped();
        QTest::newRow("stopped, mixed case") << QStringLiteral("VM dev-box exist StOpPeD") << VMStatus::stopped();
        QTest::newRow("suspended") << QStringLiteral("VM dev-box exist suspended\n") << VMStatus::suspended();
        QTest::newRow("paused") << QStringLiteral("VM dev-box exist paused\n") << VMStatus::suspended();
        QTest::newRow("paused, upper case") << QStringLiteral("VM dev-box exist PAUSED") << VMStatus::suspended();
        QTest::newRow("non-ASCII name") << QStringLiteral("VM Ärger-Übung exist STOPPED\n") << VMStatus::stopped();
        QTest::newRow("name holding running wins over the state")
            << QStringLiteral("VM running-tests exist stopped\n") << VMStatus::running();
        QTest::newRow("name holding stopped, state suspended")
            << QStringLiteral("VM stopped-old exist suspended\n") << VMStatus::stopped();
        QTest::newRow("word inside another word") << QStringLiteral("VM x exist unpaused") << VMStatus::suspended();
        QTest::newRow("starting is none of them") << QStringLiteral("VM dev-box exist starting\n")
                                                  << VMStatus::unavailable(QStringLiteral("VM dev-box exist starting"));
        QTest::newRow("stopping is none of them") << QStringLiteral("VM dev-box exist stopping")
                                                  << VMStatus::unavailable(QStringLiteral("VM dev-box exist stopping"));
        QTest::newRow("blank lines around, case kept")
            << QStringLiteral("\n\n  \tVM Dev-Box exist Resuming \r\n\n")
            << VMStatus::unavailable(QStringLiteral("VM Dev-Box exist Resuming"));
        QTest::newRow("Unicode line breaks around") << QStringLiteral("\u2028VM x exist invalid\u0085\u2029")
                                                    << VMStatus::unavailable(QStringLiteral("VM x exist invalid"));
        QTest::newRow("empty") << QString() << VMStatus::unavailable(QString());
        QTest::newRow("only white space") << QStringLiteral(" \n\t ") << VMStatus::unavailable(QString());

        // Pages of text keep their beginning only.
        const QString page(kStatusMessageLimit, QLatin1Char('x'));
        QTest::newRow("text at the message limit") << page << VMStatus::unavailable(page);
        QTest::newRow("text over the message limit") << (page + QStringLiteral("yyy")) << VMStatus::unavailable(page);
        QTest::newRow("limit counted after trimming")
            << (QStringLiteral("\n\n  ") + page + QStringLiteral("z\n")) << VMStatus::unavailable(page);
        const QString emoji = QStringLiteral("\U0001F600");
        const QString beforePair(kStatusMessageLimit - 1, QLatin1Char('x'));
        QTest::newRow("a surrogate pair at the limit is not split")
            << (beforePair + emoji + QStringLiteral("tail")) << VMStatus::unavailable(beforePair);
        QTest::newRow("running found past the limit") << (page + QStringLiteral(" running")) << VMStatus::running();
    }

    void parse()
    {
        QFETCH(QString, output);
        QFETCH(VMStatus, expected);
        QCOMPARE(parseStatus(output), expected);
    }
};

QTEST_GUILESS_MAIN(TestStatusParsing)
#include "tst_statusparsing.moc"
