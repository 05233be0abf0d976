// SPDX-License-Identifier: MIT
#include "launchers/WebAddress.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

// host as an address's host part: an IPv6 literal in brackets (zone id encoded), nothing
// when host is not one.
std::optional<QString> bracketedIPv6(const QString &host)
{
    const qsizetype percent = host.indexOf(QLatin1Char('%'));
    const QString address = host.left(percent);
    const QString zone = percent < 0 ? QString() : host.mid(percent + 1);
    if (!address.contains(QLatin1Char(':')) || (percent >= 0 && zone.isEmpty()))
        return std::nullopt;
    // Only the characters of an address: QHostAddress would read past some others.
    for (QChar c : address) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.')))
            return std::nullopt;
    }
    QHostAddress parsed;
    if (!parsed.setAddress(address) || parsed.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    QString part = QLatin1Char('[') + address;
    if (!zone.isEmpty())
        part += QStringLiteral("%25") + QString::fromLatin1(QUrl::toPercentEncoding(zone));
    return part + QLatin1Char(']');
}

std::optional<QUrl> parsed(const QString &hostPart, qint64 port)
{
    const QUrl url(QStringLiteral("http://") + hostPart + QLatin1Char(':') + QString::number(port), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<QUrl> webAddress(const QString &host, qint64 port)
{
    const bool inBrackets = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (inBrackets) {
        if (const auto url = parsed(host, port))
            return url;
    }
    // Unbracketed, or bracketed around a zone id written as it is ("[fe80::1%eth0]").
    if (const auto part = bracketedIPv6(inBrackets ? host.mid(1, host.size() - 2) : host))
        return parsed(*part, port);
    return inBrackets ? std::nullopt : parsed(host, port);
}

QString noWebAddressMessage(const QString &host, qint64 port)
{
    return QCoreApplication::translate("WebAddress", "\"%1\" with port %2 makes no web address.").arg(host).arg(port);
}
