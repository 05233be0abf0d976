// SPDX-License-Identifier: MIT
#include "launchers/SSHJump.h"

#include <QHostAddress>
#include <QUrl>

#include <array>
#include <utility>

namespace {

// Works out the host for ssh's -J option from a connection URI and a VM address. sshJumpHost reads
// the transport and host from the URI, asks isThisMachine about that host and reachableOnlyThere
// about the VM, and gives an empty text as soon as one test rules a jump out. Nothing is looked up
// on the network: addresses are judged by their text alone, so a VM given by name gets no jump.
bool reachableOnlyThere(const QString &vmHost)
{
    QString text = vmHost.trimmed();
    // QHostAddress does not parse brackets, so "[fd00::5]" is tested as "fd00::5".
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    // A zone id names an interface of the host that has it, never one of ours.
    if (text.contains(QLatin1Char('%')))
        return true;
    QHostAddress address;
    if (!address.setAddress(text))
        return false; // a name: resolved as the user wrote it
    if (address.isLoopback())
        return true; // the VM's own loopback, as its hypervisor reported it
    static const std::array<std::pair<const char *, int>, 7> ranges{{
        {"10.0.0.0", 8},
        {"172.16.0.0", 12},
        {"192.168.0.0", 16},
        {"100.64.0.0", 10},
        {"169.254.0.0", 16},
        {"fc00::", 7},
        {"fe80::", 10},
    }};
    for (const auto &[base, bits] : ranges) {
        if (address.isInSubnet(QHostAddress(QString::fromLatin1(base)), bits))
            return true;
    }
    return false;
}

bool isThisMachine(const QString &host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A name other than localhost gives a null address and so counts as another machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString sshJumpHost(const QString &connectionURI, const QString &vmHost)
{
    const QUrl url(connectionURI.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    // "qemu+ssh" gives "ssh"; a scheme without "+" gives an empty text and fails the test below.
    const QString transport = scheme.section(QLatin1Char('+'), 1);
    if (transport != QLatin1String("ssh") && transport != QLatin1String("libssh") &&
        transport != QLatin1String("libssh2"))
        return {};
    const QString host = url.host();
    if (isThisMachine(host) || vmHost.trimmed().isEmpty() || !reachableOnlyThere(vmHost))
        return {};
    QString jump;
    if (!url.userName().isEmpty())
        jump = url.userName() + QLatin1Char('@');
    // QUrl gives an IPv6 host without its brackets; they go back on so that the colon before the
    // port stays distinct, as in "[fd00::1]:2222".
    jump += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // port() is -1 when the URI names none, and ssh then picks the port itself.
    if (url.port() > 0)
        jump += QLatin1Char(':') + QString::number(url.port());
    return jump;
}
