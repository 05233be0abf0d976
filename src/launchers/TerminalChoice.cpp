// SPDX-License-Identifier: MIT
#include "launchers/TerminalChoice.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

CommandWords splitCommandWords(const QString &command)
{
    CommandWords result;
    QString word;
    bool inWord = false; // a quoted empty text is a word too
    const qsizetype size = command.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = command.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype end = command.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0) {
                return {{},
                        QCoreApplication::translate("TerminalChoice",
                                                    "the custom command has a single quote that is not closed")};
            }
            word += command.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (; j < size && command.at(j) != QLatin1Char('"'); ++j) {
                const QChar inside = command.at(j);
                if (inside == QLatin1Char('\\') && j + 1 < size) {
                    const QChar next = command.at(j + 1);
                    if (next == QLatin1Char('"') || next == QLatin1Char('\\') || next == QLatin1Char('$') ||
                        next == QLatin1Char('`')) {
                        word += next;
                        ++j;
                        continue;
                    }
                }
                word += inside;
            }
            if (j >= size) {
                return {{},
                        QCoreApplication::translate("TerminalChoice",
                                                    "the custom command has a double quote that is not closed")};
            }
            inWord = true;
            i = j;
        } else if (c == QLatin1Char('\\') && i + 1 < size) {
            word += command.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                result.words << word;
            word.clear();
            inWord = false;
        } else {
            word += c; // a backslash at the very end stays, as in sh
            inWord = true;
        }
    }
    if (inWord)
        result.words << word;
    return result;
}

std::optional<TerminalCommand> customTerminalCommand(const QString &command, const QString &scriptPath)
{
    CommandWords split = splitCommandWords(command);
    if (split.problem || split.words.isEmpty())
        return std::nullopt;
    QStringList &words = split.words;
    const QString placeholder = QString::fromLatin1(kScriptPlaceholder);
    bool placed = false;
    for (QString &word : words) {
        if (word.contains(placeholder)) {
            word.replace(placeholder, scriptPath);
            placed = true;
        }
    }
    if (!placed)
        words << scriptPath;
    TerminalCommand result;
    result.program = words.takeFirst();
    result.arguments = words;
    return result;
}

std::optional<QString> startTerminalCommand(const TerminalCommand &command)
{
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(QDir::homePath());
    process.setStandardInputFile(QProcess::nullDevice());
    qCDebug(lcLaunch) << "terminal:" << command.program << command.arguments;
    if (!process.startDetached()) {
        QString reason = QCoreApplication::translate("TerminalChoice", "%1 could not be started").arg(command.program);
        if (process.error() != QProcess::UnknownError && !process.errorString().isEmpty())
            reason += QStringLiteral(": ") + process.errorString();
        qCDebug(lcLaunch) << "terminal failed:" << reason;
        return reason;
    }
    return std::nullopt;
}
