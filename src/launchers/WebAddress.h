// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The web address "http://host:port" of a server, parsed strictly: nothing when the host
// and port make no well-formed address with a host. A name or an IPv4 address is used
// exactly as written; an IPv6 literal (2001:db8::10, ::1, fe80::1%eth0) goes between
// brackets, its zone id after "%25" as addresses write it; a host already in brackets is
// taken as it is.
std::optional<QUrl> webAddress(const QString &host, qint64 port);

// What the user is told when no address can be made of host and port.
QString noWebAddressMessage(const QString &host, qint64 port);
