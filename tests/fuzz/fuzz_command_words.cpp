// SPDX-License-Identifier: MIT
// The custom terminal command's splitting into words, on any text. Besides no crash and no
// sanitizer report: a text it splits, written back as single-quoted words joined by
// spaces, splits into the same words; a refused text gives a reason and no words; a text
// with no quote and no backslash splits as QProcess::splitCommand splits it.
#include "core/ShellQuoting.h"
#include "FuzzSupport.h"
#include "launchers/TerminalChoice.h"

#include <QProcess>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString command = QString::fromUtf8(fuzzBytes(data, size));
    const CommandWords split = splitCommandWords(command);
    if (split.problem) {
        FUZZ_CHECK(!split.problem->isEmpty());
        FUZZ_CHECK(split.words.isEmpty());
        return 0;
    }
    QStringList quoted;
    for (const QString &word : split.words)
        quoted << shellQuoted(word);
    const CommandWords again = splitCommandWords(quoted.join(QLatin1Char(' ')));
    FUZZ_CHECK(!again.problem);
    FUZZ_CHECK(again.words == split.words);
    if (!command.contains(QLatin1Char('\'')) && !command.contains(QLatin1Char('"')) &&
        !command.contains(QLatin1Char('\\')))
        FUZZ_CHECK(split.words == QProcess::splitCommand(command));
    return 0;
}
