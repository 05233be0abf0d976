// SPDX-License-Identifier: MIT
#include "hypervisor/libvirt/LibvirtRemote.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace libvirtremote {

namespace {

// "driver+transport" of a URI, the transport in lower case; empty where there is none.
QString transportOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const qsizetype plus = scheme.indexOf(QLatin1Char('+'));
    return plus < 0 ? QString() : scheme.mid(plus + 1);
}

} // namespace

bool usesSSHProgram(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    return url.isValid() && transportOf(url) == QLatin1String("ssh");
}

QString openedURI(const QString &uri)
{
    if (!usesSSHProgram(uri))
        return uri;
    QUrl url(uri, QUrl::StrictMode);
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("no_tty")))
        return uri; // the user's own say
    // Appended as text, so the rest of the URI keeps its bytes exactly as the user wrote it.
    const QString fragment = url.hasFragment() ? QLatin1Char('#') + url.fragment(QUrl::FullyEncoded) : QString();
    QString base = uri.left(uri.size() - fragment.size());
    base += base.contains(QLatin1Char('?'))
                ? (base.endsWith(QLatin1Char('?')) || base.endsWith(QLatin1Char('&')) ? QString() : QStringLiteral("&"))
                : QStringLiteral("?");
    return base + QStringLiteral("no_tty=1") + fragment;
}

bool neededAnAnswer(const QString &failure)
{
    static const QStringList answers{
        QStringLiteral("Host key verification failed"),
        QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED"),
        QStringLiteral("Permission denied"),
        QStringLiteral("passphrase"),
        QStringLiteral("No more authentication methods"),
    };
    for (const QString &text : answers) {
        if (failure.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString askingURI(const QString &uri)
{
    if (!usesSSHProgram(uri))
        return {};
    QUrl url(uri, QUrl::StrictMode);
    const QString scheme = url.scheme();
    url.setScheme(scheme.left(scheme.indexOf(QLatin1Char('+'))) + QStringLiteral("+libssh"));
    QUrlQuery query(url);
    // The user's "do not check the host key" in the words of libvirt's own client.
    const QString noVerify = query.queryItemValue(QStringLiteral("no_verify"));
    if (!noVerify.isEmpty() && noVerify != QLatin1String("0") &&
        !query.hasQueryItem(QStringLiteral("known_hosts_verify")))
        query.addQueryItem(QStringLiteral("known_hosts_verify"), QStringLiteral("auto"));
    // Options of the `ssh` program that libvirt's own client has no use for.
    for (const char *own : {"no_tty", "command", "netcat", "no_verify"})
        query.removeAllQueryItems(QString::fromLatin1(own));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace libvirtremote
