// SPDX-License-Identifier: MIT
#include "app/Connections.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

namespace {

const QString kParallelsIdentity = QStringLiteral("parallels");
const QString kLibvirtIdentityPrefix = QStringLiteral("libvirt:");

QString kindWord(HypervisorChoice::Kind kind)
{
    return kind == HypervisorChoice::Kind::libvirt ? QStringLiteral("libvirt") : QStringLiteral("parallels");
}

QString serverKey(const QUuid &server)
{
    return kServerConnectionKeyPrefix + server.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

Connection Connection::parallels(const QString &name)
{
    Connection connection;
    connection.name = name.trimmed().isEmpty() ? defaultConnectionName(connection) : name.trimmed();
    return connection;
}

Connection Connection::libvirt(const QString &uri, const QString &name)
{
    Connection connection;
    connection.kind = HypervisorChoice::Kind::libvirt;
    connection.uri = uri.trimmed();
    connection.name = name.trimmed().isEmpty() ? defaultConnectionName(connection) : name.trimmed();
    return connection;
}

Connection Connection::of(const HypervisorChoice &choice, const QString &name)
{
    return choice.kind == HypervisorChoice::Kind::libvirt ? libvirt(choice.libvirtURI, name) : parallels(name);
}

HypervisorChoice Connection::choice() const
{
    return isLibvirt() ? HypervisorChoice::libvirt(uri) : HypervisorChoice::parallels();
}

bool sameConnectionsIn(const ConnectionList &a, const ConnectionList &b)
{
    if (a.size() != b.size())
        return false;
    QSet<QString> identities;
    for (const Connection &connection : a)
        identities.insert(connection.identity());
    for (const Connection &connection : b)
        if (!identities.remove(connection.identity()))
            return false;
    return identities.isEmpty();
}

QString Connection::identity() const { return isLibvirt() ? kLibvirtIdentityPrefix + uri : kParallelsIdentity; }

QString Connection::describedAs() const
{
    if (!isLibvirt())
        return QStringLiteral("Parallels Desktop");
    return uri.isEmpty() ? QCoreApplication::translate("Connections", "libvirt's default connection") : uri;
}

QString defaultConnectionName(const Connection &connection)
{
    if (!connection.isLibvirt())
        return QStringLiteral("Parallels Desktop");
    if (connection.uri.isEmpty())
        return QStringLiteral("libvirt");
    const QUrl url(connection.uri);
    if (url.isValid()) {
        const QString host = url.host();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            return host;
        QString path = url.path();
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty() && !path.contains(QLatin1Char('/')))
            return path;
    }
    return connection.uri;
}

QByteArray encodeConnections(const ConnectionList &connections)
{
    QJsonArray list;
    for (const Connection &connection : connections) {
        QJsonObject entry;
        entry.insert(QStringLiteral("kind"), kindWord(connection.kind));
        if (connection.isLibvirt())
            entry.insert(QStringLiteral("uri"), connection.uri);
        entry.insert(QStringLiteral("name"), connection.name);
        list.append(entry);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<ConnectionList> decodeConnections(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    ConnectionList connections;
    QSet<QString> seen;
    const QJsonArray entries = document.array();
    for (const auto &value : entries) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject entry = value.toObject();
        const QJsonValue kind = entry.value(QStringLiteral("kind"));
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue uri = entry.value(QStringLiteral("uri"));
        if (!kind.isString() || !(name.isString() || name.isUndefined()) || !(uri.isString() || uri.isUndefined()))
            return std::nullopt;
        Connection connection;
        if (kind.toString() == QLatin1String("parallels"))
            connection = Connection::parallels(name.toString());
        else if (kind.toString() == QLatin1String("libvirt"))
            connection = Connection::libvirt(uri.toString(), name.toString());
        else
            continue; // a kind of a later version: kept by that version, passed over here
        if (seen.contains(connection.identity()))
            continue;
        seen.insert(connection.identity());
        connections.append(connection);
    }
    if (connections.isEmpty())
        return std::nullopt;
    return connections;
}

std::optional<ConnectionList> loadConnections(const UserDefaults &defaults)
{
    const std::optional<QByteArray> bytes = defaults.dataForKey(kConnectionsKey);
    if (!bytes)
        return std::nullopt;
    std::optional<ConnectionList> connections = decodeConnections(*bytes);
    if (!connections)
        qCDebug(lcStore) << "the stored connections do not read; the start rules decide";
    return connections;
}

bool saveConnections(UserDefaults &defaults, const ConnectionList &connections)
{
    const bool kept = defaults.setData(kConnectionsKey, encodeConnections(connections));
    qCDebug(lcStore) << "connections:" << connections.size() << (kept ? "saved" : "not saved");
    return kept;
}

std::optional<ConnectionList> connectionsAtStart(UserDefaults &defaults)
{
    if (std::optional<ConnectionList> stored = loadConnections(defaults))
        return stored;
    const std::optional<HypervisorChoice> earlier = loadHypervisorChoice(defaults);
    if (!earlier)
        return std::nullopt;
    ConnectionList carried{Connection::of(*earlier)};
    qCDebug(lcStore) << "the earlier hypervisor choice becomes the first connection:" << carried.first().describedAs();
    saveConnections(defaults, carried);
    return carried;
}

QCoro::Task<FirstStartConnections> firstStartConnections(bool prlctlFound, bool parallelsPossible, LibvirtProber probe,
                                                         LibvirtCandidates candidates)
{
    if (prlctlFound)
        co_return FirstStartConnections{{Connection::parallels()}, true, {}};
    if (probe) {
        QCoro::Task<LibvirtLooks> look = lookAtLibvirt(std::move(probe), candidates);
        const LibvirtLooks looks = co_await std::move(look);
        ConnectionList found;
        if (looks.system.opens && looks.system.domains > 0)
            found.append(Connection::libvirt(candidates.system));
        if (looks.session.opens && looks.session.domains > 0)
            found.append(Connection::libvirt(candidates.session));
        const QStringList detected = looks.detected();
        if (found.isEmpty() && !detected.isEmpty())
            found.append(Connection::libvirt(detected.first()));
        if (!found.isEmpty())
            co_return FirstStartConnections{found, true, detected};
    }
    if (parallelsPossible)
        co_return FirstStartConnections{{Connection::parallels()}, true, {}};
    co_return FirstStartConnections{{libvirtBackendBuilt() ? Connection::libvirt({}) : Connection::parallels()},
                                    false,
                                    {}};
}

int connectionIndexFor(const ConnectionList &connections, const std::optional<QString> &storedIdentity)
{
    if (connections.isEmpty())
        return -1;
    if (!storedIdentity || !connectionFromIdentity(*storedIdentity))
        return 0;
    for (int i = 0; i < connections.size(); ++i) {
        if (connections.at(i).identity() == *storedIdentity)
            return i;
    }
    return -1;
}

std::optional<QString> serverConnectionIdentity(const UserDefaults &defaults, const QUuid &server)
{
    const std::optional<QByteArray> bytes = defaults.dataForKey(serverKey(server));
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

bool setServerConnection(UserDefaults &defaults, const QUuid &server, const Connection &connection)
{
    const bool kept = defaults.setData(serverKey(server), connection.identity().toUtf8());
    qCDebug(lcStore) << "connection of" << server << "=" << connection.identity() << (kept ? "kept" : "not kept");
    return kept;
}

std::optional<Connection> connectionFromIdentity(const QString &identity)
{
    if (identity == kParallelsIdentity)
        return Connection::parallels();
    if (identity.startsWith(kLibvirtIdentityPrefix))
        return Connection::libvirt(identity.mid(kLibvirtIdentityPrefix.size()));
    return std::nullopt;
}

QString missingConnectionMessage(const QString &storedIdentity)
{
    const std::optional<Connection> connection = connectionFromIdentity(storedIdentity);
    const QString named = connection ? connection->describedAs() : storedIdentity;
    return QCoreApplication::translate(
               "Connections", "This server's connection (%1) is no longer in Preferences. Add it again, or move the "
                              "server to another connection in its editor.")
        .arg(named);
}
