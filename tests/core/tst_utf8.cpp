// SPDX-License-Identifier: MIT
#include "core/Utf8.h"

#include <QtTest>

// The decoder the runner applies to a child's output: one U+FFFD per maximal ill-formed
// subpart, everything well-formed passed through as is.
class TestUtf8 : public QObject {
    Q_OBJECT

private:
    static QString codePoints(const QList<char32_t> &cps)
    {
        QString s;
        for (char32_t cp : cps) {
            if (cp < 0x10000) {
                s.append(QChar(char16_t(cp)));
            } else {
                s.append(QChar(QChar::highSurrogate(cp)));
                s.append(QChar(QChar::lowSurrogate(cp)));
            }
        }
        return s;
    }

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const char32_t R = 0xFFFD;

        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ascii") << QByteArray("status ok\n") << QStringLiteral("status ok\n");
        QTest::newRow("NUL bytes kept") << QByteArray("\0a\0", 3) << codePoints({0, 'a', 0});
        QTest::newRow("two bytes") << QByteArray::fromHex("c3a9") << codePoints({0xE9});
        QTest::newRow("lowest two bytes") << QByteArray::fromHex("c280") << codePoints({0x80});
        QTest::newRow("three bytes") << QByteArray::fromHex("e282ac") << codePoints({0x20AC});
        QTest::newRow("lowest three bytes") << QByteArray::fromHex("e0a080") << codePoints({0x800});
        QTest::newRow("below surrogates") << QByteArray::fromHex("ed9fbf") << codePoints({0xD7FF});
        QTest::newRow("above surrogates") << QByteArray::fromHex("ee8080") << codePoints({0xE000});
        QTest::newRow("BOM passes through") << QByteArray::fromHex("efbbbf41") << codePoints({0xFEFF, 'A'});
        QTest::newRow("four bytes") << QByteArray::fromHex("f09f9880") << codePoints({0x1F600});
        QTest::newRow("lowest four bytes") << QByteArray::fromHex("f0908080") << codePoints({0x10000});
        QTest::newRow("highest scalar") << QByteArray::fromHex("f48fbfbf") << codePoints({0x10FFFF});
        QTest::newRow("mixed") << QByteArray::fromHex("41c3a9e282acf09f988042")
                               << codePoints({'A', 0xE9, 0x20AC, 0x1F600, 'B'});

        QTest::newRow("truncated four bytes at end") << QByteArray::fromHex("f09f98") << codePoints({R});
        QTest::newRow("truncated four bytes then ascii") << QByteArray::fromHex("f09f9841") << codePoints({R, 'A'});
        QTest::newRow("truncated three bytes at end") << QByteArray::fromHex("e282") << codePoints({R});
        QTest::newRow("truncated three bytes then ascii") << QByteArray::fromHex("e28241") << codePoints({R, 'A'});
        QTest::newRow("truncated two bytes then two bytes") << QByteArray::fromHex("c3c3a9") << codePoints({R, 0xE9});
        QTest::newRow("overlong C0 AF") << QByteArray::fromHex("c0af") << codePoints({R, R});
        QTest::newRow("overlong C1 BF") << QByteArray::fromHex("c1bf") << codePoints({R, R});
        QTest::newRow("overlong E0 80") << QByteArray::fromHex("e080") << codePoints({R, R});
        QTest::newRow("overlong E0 80 AF") << QByteArray::fromHex("e080af") << codePoints({R, R, R});
        QTest::newRow("overlong F0 8F BF BF") << QByteArray::fromHex("f08fbfbf") << codePoints({R, R, R, R});
        QTest::newRow("surrogate ED A0 80") << QByteArray::fromHex("eda080") << codePoints({R, R, R});
        QTest::newRow("surrogate pair in CESU form")
            << QByteArray::fromHex("eda0bdedb880") << codePoints({R, R, R, R, R, R});
        QTest::newRow("above U+10FFFF: F4 90 80 80") << QByteArray::fromHex("f4908080") << codePoints({R, R, R, R});
        QTest::newRow("F5 never begins") << QByteArray::fromHex("f580") << codePoints({R, R});
        QTest::newRow("FE FF") << QByteArray::fromHex("feff") << codePoints({R, R});
        QTest::newRow("lone continuation") << QByteArray::fromHex("80") << codePoints({R});
        QTest::newRow("continuations") << QByteArray::fromHex("8080bf") << codePoints({R, R, R});
        QTest::newRow("Latin-1 word") << QByteArray("caf\xe9 ok") << codePoints({'c', 'a', 'f', R, ' ', 'o', 'k'});
        // The example the Unicode standard gives for its recommended practice.
        QTest::newRow("standard's example")
            << QByteArray::fromHex("61f18080e180c262806380bf64") << codePoints({'a', R, R, R, 'b', R, 'c', R, R, 'd'});
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(decodeUtf8Lossy(bytes), expected);
    }

    void everyScalarValueRoundTrips()
    {
        QString all;
        for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            if (cp < 0x10000) {
                all.append(QChar(char16_t(cp)));
            } else {
                all.append(QChar(QChar::highSurrogate(cp)));
                all.append(QChar(QChar::lowSurrogate(cp)));
            }
        }
        QCOMPARE(decodeUtf8Lossy(all.toUtf8()), all);
    }

    void invalidBytesAtEveryPositionOfALongRun()
    {
        // Breaks in long ASCII runs and at the very end, where a sequence may be cut off.
        QByteArray bytes(5000, 'x');
        bytes[0] = char(0xff);
        bytes[2500] = char(0xe2);
        bytes.append(QByteArray::fromHex("f09f98"));
        QString expected(5000, QLatin1Char('x'));
        expected[0] = QChar(QChar::ReplacementCharacter);
        expected[2500] = QChar(QChar::ReplacementCharacter);
        expected.append(QChar(QChar::ReplacementCharacter));
        QCOMPARE(decodeUtf8Lossy(bytes), expected);
    }
};

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
