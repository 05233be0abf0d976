// SPDX-License-Identifier: MIT
#include "core/ShellQuoting.h"

QString shellQuoted(const QString &text)
{
    // Inside single quotes nothing is special but the closing quote itself: each one ends
    // the word, a double-quoted quote follows, and a new single-quoted word begins.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("'\"'\"'"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}
