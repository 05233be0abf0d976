// SPDX-License-Identifier: MIT
#include "core/Logging.h"

#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcPrlctl, "vireo.prlctl", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "vireo.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTray, "vireo.tray", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLaunch, "vireo.launch", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "vireo.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLibvirt, "vireo.libvirt", QtWarningMsg)

QByteArray logLine(const QDateTime &when, const char *category, const QString &message)
{
    QByteArray line = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    line += ' ';
    if (category != nullptr && *category != '\0' && std::strcmp(category, "default") != 0) {
        line += category;
        line += ": ";
    }
    const QByteArray text = message.toUtf8();
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            static constexpr char digits[] = "0123456789abcdef";
            line += "\\x";
            line += digits[byte >> 4];
            line += digits[byte & 0xf];
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

namespace {

void writeLogLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = logLine(QDateTime::currentDateTime(), context.category, message);
    // One write per line, so lines of two threads never interleave.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void installLogFormat() { qInstallMessageHandler(writeLogLine); }
