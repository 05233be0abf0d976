// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

// One integrated server: a VM under the hypervisor plus what we need to reach it.
struct ServerDefinition {
    QUuid id;
    QString name;
    QString vmName;
    std::optional<QString> vmUUID;
    QString host;
    QString sshUser;
    qint64 sshPort = 22;
    QString sshIdentityFile;
    std::optional<qint64> mailpitPort;

    // A record built without an id gets a fresh random one.
    ServerDefinition();
    ServerDefinition(QString name, QString vmName, std::optional<QString> vmUUID, QString host, QString sshUser,
                     qint64 sshPort, QString sshIdentityFile, std::optional<qint64> mailpitPort);
    ServerDefinition(QUuid id, QString name, QString vmName, std::optional<QString> vmUUID, QString host,
                     QString sshUser, qint64 sshPort, QString sshIdentityFile, std::optional<qint64> mailpitPort);

    friend bool operator==(const ServerDefinition &, const ServerDefinition &) = default;
};

size_t qHash(const ServerDefinition &server, size_t seed = 0) noexcept;

template <> struct std::hash<ServerDefinition> {
    size_t operator()(const ServerDefinition &server) const noexcept { return qHash(server); }
};

// The address of the default development VM on the hypervisor's shared network.
inline constexpr const char *kDefaultServerHost = "10.211.55.3";

// The built-in server used when nothing usable is stored. Its id is made the first
// time it is needed in a run and stays the same for the rest of the run.
ServerDefinition defaultServer();

// Stored form: a compact JSON array, keys in field order, ids upper case, absent optionals left out.
QByteArray encodeServers(const QList<ServerDefinition> &servers);
// Strict reader (core/StrictJson.h): any unreadable element makes the whole list
// unreadable (nullopt).
std::optional<QList<ServerDefinition>> decodeServers(const QByteArray &bytes);

// The 36-character upper-case text of an id.
QString uuidText(const QUuid &id);
