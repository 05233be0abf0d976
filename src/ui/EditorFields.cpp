// SPDX-License-Identifier: MIT
#include "ui/EditorFields.h"

#include <limits>

QString sshPortText(qint64 port, const QLocale &locale) { return locale.toString(port); }

std::optional<qint64> parseSSHPortText(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const qlonglong value = locale.toLongLong(text, &ok);
    if (!ok)
        return std::nullopt;
    return qint64(value);
}

qint64 sshPortAfterEdit(qint64 current, const QString &text, const QLocale &locale)
{
    return parseSSHPortText(text, locale).value_or(current);
}

QString mailpitPortText(std::optional<qint64> port)
{
    if (!port)
        return {};
    return QString::number(*port);
}

std::optional<qint64> parseMailpitPortText(const QString &text)
{
    // Parsed by hand: QString::toLongLong would also take surrounding white space and
    // other base prefixes, which this field must refuse.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;

    // Accumulate as a negative number so that the minimum fits without overflow.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        if (value < (minimum + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == minimum)
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool canSaveServer(const ServerDefinition &server)
{
    if (server.name.isEmpty())
        return false;
    if (server.vmName.isEmpty())
        return false;
    if (server.host.isEmpty())
        return false;
    if (server.sshUser.isEmpty())
        return false;
    if (server.sshPort < 1)
        return false;
    if (server.sshPort > 65535)
        return false;
    return true;
}
