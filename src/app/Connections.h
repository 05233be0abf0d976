// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/HypervisorChoice.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

// One hypervisor connection the program follows: Parallels Desktop, or one libvirt URI
// (empty: libvirt's own default connection), with the name the user gave it. A connection
// is known by its kind and URI (identity()); the name is only what the panel and
// Preferences show, so renaming one changes nothing a server refers to.
struct Connection {
    HypervisorChoice::Kind kind = HypervisorChoice::Kind::parallels;
    QString uri; // libvirt only
    QString name;

    static Connection parallels(const QString &name = {});
    static Connection libvirt(const QString &uri, const QString &name = {});
    static Connection of(const HypervisorChoice &choice, const QString &name = {});

    HypervisorChoice choice() const;
    bool isLibvirt() const { return kind == HypervisorChoice::Kind::libvirt; }
    // "parallels", or "libvirt:" and the URI: what a server's connection key holds.
    QString identity() const;
    bool sameAs(const Connection &other) const { return identity() == other.identity(); }
    // How the connection is named where it is not in the list (any more): the URI, or
    // what stands for it.
    QString describedAs() const;
    friend bool operator==(const Connection &, const Connection &) = default;
};

using ConnectionList = QList<Connection>;

// Whether both lists hold the same connections (by identity), whatever their names and
// order.
bool sameConnectionsIn(const ConnectionList &a, const ConnectionList &b);

// The name a connection gets when the user gives none: "Parallels Desktop"; for libvirt
// the remote host ("devbox" for qemu+ssh://me@devbox/system), else the URI's path word
// ("system", "session"), else the URI itself; "libvirt" for the default connection.
QString defaultConnectionName(const Connection &connection);

// The list, in order, as one value of its own; the stored server list is never touched.
inline const QString kConnectionsKey = QStringLiteral("connections.v1");
// Followed by the server's id (upper case, no braces), as the browser port is: the
// identity() of the connection the server belongs to.
inline const QString kServerConnectionKeyPrefix = QStringLiteral("connection.");

QByteArray encodeConnections(const ConnectionList &connections);
// Nothing for bytes that are not a list of ours, or a list with no connection in it. An
// entry of a kind this program does not know is passed over, and a second entry of the
// same identity too; an empty name reads as the default name.
std::optional<ConnectionList> decodeConnections(const QByteArray &bytes);

std::optional<ConnectionList> loadConnections(const UserDefaults &defaults);
bool saveConnections(UserDefaults &defaults, const ConnectionList &connections);

// The list a start runs with, when one can be had without looking at anything: the
// stored list; else the single choice an earlier version kept (hypervisorBackend,
// libvirtURI) as the one connection, written under the list's own key so that the
// choice is carried over once (the old keys stay as they are). Nothing when neither is
// stored: the first-start rule decides.
std::optional<ConnectionList> connectionsAtStart(UserDefaults &defaults);

// The first-start rule for a list: Parallels where prlctl is found. Otherwise, of
// libvirt's usual connections (qemu:///system read-only, qemu:///session), each that has
// domains, system first; where none has any, the first that opens. Otherwise Parallels
// where Parallels Desktop may still be installed. `found` is false when nothing was:
// the list is then a stand-in (libvirt's default connection where libvirt is built).
struct FirstStartConnections {
    ConnectionList connections;
    bool found = true;
    QStringList detected; // the libvirt connections that opened, system first
    friend bool operator==(const FirstStartConnections &, const FirstStartConnections &) = default;
};
QCoro::Task<FirstStartConnections> firstStartConnections(bool prlctlFound, bool parallelsPossible, LibvirtProber probe,
                                                         LibvirtCandidates candidates = {});

// The connection a server belongs to, by its stored key: the first one where none is
// stored (or the key is not ours); -1 where the stored one is not in the list.
int connectionIndexFor(const ConnectionList &connections, const std::optional<QString> &storedIdentity);
// The stored key of a server, if any.
std::optional<QString> serverConnectionIdentity(const UserDefaults &defaults, const QUuid &server);
bool setServerConnection(UserDefaults &defaults, const QUuid &server, const Connection &connection);
// The connection an identity stands for (the name is the default one), if it is ours.
std::optional<Connection> connectionFromIdentity(const QString &identity);

// What a server shows whose connection has been removed from the list.
QString missingConnectionMessage(const QString &storedIdentity);
