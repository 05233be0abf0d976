// SPDX-License-Identifier: MIT
#include "core/Outcome.h"
#include "core/Text.h"

#include <QtTest>

// trimmedText strips Unicode white space and line breaks at both ends: the space,
// line and paragraph separators (Zs, Zl, Zp) and the controls tab, LF, VT, FF, CR and
// NEL. Checked on every code point outside the surrogates, alone, at either end and
// inside a text.
class TestTrimmedText : public QObject {
    Q_OBJECT

private:
    static bool isWhiteSpace(char32_t cp)
    {
        switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
            return true;
        default:
            break;
        }
        switch (QChar::category(cp)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
        }
    }

private slots:
    void everyCodePoint()
    {
        const QString inner = QStringLiteral("a b");
        int whiteSpace = 0;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const QString one = QString::fromUcs4(&cp, 1);
            const bool white = isWhiteSpace(cp);
            whiteSpace += white ? 1 : 0;
            const QString alone = trimmedText(one);
            const QString around = trimmedText(one + inner + one);
            const QString within = trimmedText(inner + one + inner);
            if (alone != (white ? QString() : one) || around != (white ? inner : one + inner + one) ||
                within != inner + one + inner) {
                QFAIL(qPrintable(QStringLiteral("U+%1 (white space: %2): alone '%3', around '%4', within '%5'")
                                     .arg(uint(cp), 4, 16, QLatin1Char('0'))
                                     .arg(white)
                                     .arg(alone, around, within)));
            }
        }
        // Tab to CR, NEL, and the 17 space, one line and one paragraph separators of
        // Unicode 15 (QChar's tables): a change of the tables shows here.
        QCOMPARE(whiteSpace, 25);
    }

    void runsOfWhiteSpace()
    {
        QCOMPARE(trimmedText(QStringLiteral(" \t\u00A0\u3000x y\u2028\u2029\u0085\r\n")), QStringLiteral("x y"));
        QCOMPARE(trimmedText(QStringLiteral(" \t\u00A0\u3000\u2028")), QString());
        QCOMPARE(trimmedText(QString()), QString());
        // A lone surrogate is no white space and stays.
        const QString lone = QString(QChar(0xD800)) + QLatin1Char(' ');
        QCOMPARE(trimmedText(lone), QString(QChar(0xD800)));
    }
};

QTEST_GUILESS_MAIN(TestTrimmedText)
#include "tst_trimmedtext.moc"
