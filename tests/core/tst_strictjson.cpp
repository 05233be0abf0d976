// SPDX-License-Identifier: MIT
// The strict JSON reader on its own: the faults it finds in a whole text and where, and
// the whole numbers it reads off a literal.
#include "core/StrictJson.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

// Both tests call a free function that returns an optional, with opposite meanings:
// strictJsonError returns a value when the text is faulty, wholeNumber when the literal is good.
class TestStrictJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Offsets count bytes from the start of the text, from zero. Sound texts carry 0 only to fill
    // the column.
    void documents_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("error"); // QJsonParseError::ParseError; NoError for a sound text
        QTest::addColumn<int>("offset");
        using E = QJsonParseError;
        QTest::newRow("empty array") << QByteArray("[]") << int(E::NoError) << 0;
        QTest::newRow("object with spaces")
            << QByteArray(" {\"a\" : [1, 2.5e-3, true, null]}\n") << int(E::NoError) << 0;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[1]") << int(E::NoError) << 0;
        QTest::newRow("a scalar at the top") << QByteArray("42") << int(E::IllegalValue) << 0;
        // The space at 3 is skipped, so the fault lies at the x, byte 4.
        QTest::newRow("garbage after the text") << QByteArray("[1] x") << int(E::GarbageAtEnd) << 4;
        QTest::newRow("two texts") << QByteArray("[][]") << int(E::GarbageAtEnd) << 2;
        QTest::newRow("cut short") << QByteArray("[1") << int(E::UnterminatedArray) << 2;
        QTest::newRow("a missing comma") << QByteArray("[1 2]") << int(E::MissingValueSeparator) << 3;
        QTest::newRow("a missing colon") << QByteArray("{\"a\" 1}") << int(E::MissingNameSeparator) << 5;
        // The zero is a complete number, so the reader expects a comma or bracket at byte 2 and
        // meets the 1 there.
        QTest::newRow("a leading zero") << QByteArray("[01]") << int(E::MissingValueSeparator) << 2;
        QTest::newRow("1.") << QByteArray("[1.]") << int(E::IllegalNumber) << 1;
        QTest::newRow("bad escape") << QByteArray("[\"a\\qb\"]") << int(E::IllegalEscapeSequence) << 3;
        // The mark's three bytes count: the bracket is at 3 and the dot at 4.
        QTest::newRow("an offset after the byte order mark")
            << QByteArray("\xEF\xBB\xBF[.5]") << int(E::IllegalNumber) << 4;
        // C3 opens a two-byte character, but 28 cannot continue one. The offset is that of the
        // opening byte.
        QTest::newRow("broken UTF-8") << QByteArray("[\"\xC3\x28\"]") << int(E::IllegalUTF8String) << 2;
        QTest::newRow("deeper than Qt reads")
            << QByteArray(1200, '[') + QByteArray(1200, ']') << int(E::DeepNesting) << 1101;
    }
    void documents()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, error);
        QFETCH(int, offset);
        const std::optional<QJsonParseError> found = strictJsonError(text);
        // No error found is mapped to NoError, so sound and faulty texts share one comparison.
        QCOMPARE(found ? int(found->error) : int(QJsonParseError::NoError), error);
        if (found)
            QCOMPARE(found->offset, offset);
        else // what this reader takes, Qt's takes too
            QVERIFY(!QJsonDocument::fromJson(text).isNull());
    }

    // `value` is compared only if `whole` is true; the zeros in the other rows are fillers.
    void wholeNumbers_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<qint64>("value");
        QTest::newRow("22") << QByteArray("22") << true << qint64(22);
        QTest::newRow("22.0") << QByteArray("22.0") << true << qint64(22);
        QTest::newRow("2.2e1") << QByteArray("2.2e1") << true << qint64(22);
        // The exponent shifts the decimal point: 2200 moved two places down is 22, with nothing
        // left behind it.
        QTest::newRow("2200e-2") << QByteArray("2200e-2") << true << qint64(22);
        QTest::newRow("-0") << QByteArray("-0") << true << qint64(0);
        QTest::newRow("a fraction") << QByteArray("22.5") << false << qint64(0);
        // A double would round this to exactly 22, so the fraction can only be noticed in the
        // digits themselves.
        QTest::newRow("a fraction far down") << QByteArray("22.0000000000000000001") << false << qint64(0);
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("one past the largest") << QByteArray("9223372036854775808") << false << qint64(0);
        // The magnitude is one more than the largest qint64, so it cannot be read as a positive
        // qint64 and then negated.
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // The exponent itself does not fit into 32 bits, so it must not wrap round to a small one.
        QTest::newRow("a huge exponent") << QByteArray("1e999999999999") << false << qint64(0);
    }
    void wholeNumbers()
    {
        QFETCH(QByteArray, literal);
        QFETCH(bool, whole);
        QFETCH(qint64, value);
        const std::optional<qint64> read = wholeNumber(literal);
        QCOMPARE(read.has_value(), whole);
        if (read)
            QCOMPARE(*read, value);
    }
};

QTEST_GUILESS_MAIN(TestStrictJson)
#include "tst_strictjson.moc"
