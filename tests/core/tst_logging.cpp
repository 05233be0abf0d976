// SPDX-License-Identifier: MIT
#include "core/Logging.h"

#include <QTest>

// The program's log lines: one per message whatever the message holds, each with its
// time and category, so that a reader (or grep) never meets a line without them.
class TestLogging : public QObject {
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("plain") << QByteArray("vireo.prlctl") << QStringLiteral("child 12 started")
                               << QByteArray("2026-12-31 09:05:07.042 vireo.prlctl: child 12 started\n");
        // Line breaks inside the message become a visible backslash and n, the one at its end
        // included. The single real newline at the end is the one that closes the log line.
        QTest::newRow("child output of several lines")
            << QByteArray("vireo.prlctl") << QStringLiteral("prlctl list failed: line one\nline two\n")
            << QByteArray("2026-12-31 09:05:07.042 vireo.prlctl: prlctl list failed: line one\\nline two\\n\n");
        // An escape sequence written raw could clear or recolour the terminal of whoever reads the
        // log, so control characters appear as hex.
        QTest::newRow("carriage returns and escapes")
            << QByteArray("vireo.app") << QStringLiteral("a\r\nb\x1b[2Kc\x7f")
            << QByteArray("2026-12-31 09:05:07.042 vireo.app: a\\r\\nb\\x1b[2Kc\\x7f\n");
        // The expected bytes are spelled out as UTF-8, so the check does not depend on the
        // encoding of this file.
        QTest::newRow("tab and text beyond ASCII kept")
            << QByteArray("vireo.store") << QStringLiteral("\tWeb — “Mailpit” ✓")
            << QByteArray("2026-12-31 09:05:07.042 vireo.store: \tWeb \xe2\x80\x94 \xe2\x80\x9cMailpit\xe2\x80\x9d "
                          "\xe2\x9c\x93\n");
        QTest::newRow("Qt's default category is left out")
            << QByteArray("default") << QStringLiteral("QObject: no such signal")
            << QByteArray("2026-12-31 09:05:07.042 QObject: no such signal\n");
        QTest::newRow("no category") << QByteArray() << QStringLiteral("x")
                                     << QByteArray("2026-12-31 09:05:07.042 x\n");
    }

    void line()
    {
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(QByteArray, expected);
        const QDateTime when(QDate(2026, 12, 31), QTime(9, 5, 7, 42));
        // A null category stands for a message logged without one and is passed on as a null
        // pointer; constData() would give an empty string instead.
        const QByteArray line = logLine(when, category.isNull() ? nullptr : category.constData(), message);
        QCOMPARE(line, expected);
        // States the one-line rule by itself, apart from the expected text of the row.
        QCOMPARE(line.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
