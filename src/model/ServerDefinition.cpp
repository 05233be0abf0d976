// SPDX-License-Identifier: MIT
#include "model/ServerDefinition.h"

#include "core/StrictJson.h"
#include "core/Utf8.h"

#include <QByteArrayView>
#include <QJsonParseError>

#include <array>
#include <limits>
#include <utility>

ServerDefinition::ServerDefinition() : id(QUuid::createUuid()) {}

ServerDefinition::ServerDefinition(QString name, QString vmName, std::optional<QString> vmUUID, QString host,
                                   QString sshUser, qint64 sshPort, QString sshIdentityFile,
                                   std::optional<qint64> mailpitPort)
    : ServerDefinition(QUuid::createUuid(), std::move(name), std::move(vmName), std::move(vmUUID), std::move(host),
                       std::move(sshUser), sshPort, std::move(sshIdentityFile), mailpitPort)
{
}

ServerDefinition::ServerDefinition(QUuid id, QString name, QString vmName, std::optional<QString> vmUUID, QString host,
                                   QString sshUser, qint64 sshPort, QString sshIdentityFile,
                                   std::optional<qint64> mailpitPort)
    : id(id), name(std::move(name)), vmName(std::move(vmName)), vmUUID(std::move(vmUUID)), host(std::move(host)),
      sshUser(std::move(sshUser)), sshPort(sshPort), sshIdentityFile(std::move(sshIdentityFile)),
      mailpitPort(mailpitPort)
{
}

size_t qHash(const ServerDefinition &server, size_t seed) noexcept
{
    // An optional counts as its presence, then its value (nothing when absent).
    return qHashMulti(seed, server.id, server.name, server.vmName, server.vmUUID.has_value(),
                      server.vmUUID.value_or(QString()), server.host, server.sshUser, server.sshPort,
                      server.sshIdentityFile, server.mailpitPort.has_value(), server.mailpitPort.value_or(0));
}

ServerDefinition defaultServer()
{
    // Made on first use and kept for the run: the fallback is not saved, so a later
    // call must not hand out a record with a different identity.
    static const QUuid id = QUuid::createUuid();
    return ServerDefinition(id, QStringLiteral("Vireo"), QStringLiteral("Ubuntu Linux Server"), std::nullopt,
                            QString::fromLatin1(kDefaultServerHost), QStringLiteral("sysadmin"), 22, QString(),
                            qint64(8025));
}

QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// --- writing ---------------------------------------------------------------------------

namespace {

// A JSON string literal with the usual escapes. A lone UTF-16 surrogate (which no
// valid text holds) is written as U+FFFD, so the output is always valid UTF-8 and the
// list can always be saved.
void appendJsonString(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(unit, text.at(i + 1).unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            code = 0xFFFD;
        }
        switch (code) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += hex[code >> 4];
                out += hex[code & 0xF];
            } else {
                appendUtf8(out, code);
            }
        }
    }
    out += '"';
}

void appendKey(QByteArray &out, const char *key, bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

} // namespace

QByteArray encodeServers(const QList<ServerDefinition> &servers)
{
    // Written by hand: the keys go in field order, which QJsonObject (sorted keys) cannot do.
    QByteArray out;
    out += '[';
    bool firstServer = true;
    for (const ServerDefinition &server : servers) {
        if (!firstServer)
            out += ',';
        firstServer = false;
        out += '{';
        appendKey(out, "id", true);
        appendJsonString(out, uuidText(server.id));
        appendKey(out, "name");
        appendJsonString(out, server.name);
        appendKey(out, "vmName");
        appendJsonString(out, server.vmName);
        if (server.vmUUID) {
            appendKey(out, "vmUUID");
            appendJsonString(out, *server.vmUUID);
        }
        appendKey(out, "host");
        appendJsonString(out, server.host);
        appendKey(out, "sshUser");
        appendJsonString(out, server.sshUser);
        appendKey(out, "sshPort");
        out += QByteArray::number(server.sshPort);
        appendKey(out, "sshIdentityFile");
        appendJsonString(out, server.sshIdentityFile);
        if (server.mailpitPort) {
            appendKey(out, "mailpitPort");
            out += QByteArray::number(*server.mailpitPort);
        }
        out += '}';
    }
    out += ']';
    return out;
}

// --- reading ---------------------------------------------------------------------------

namespace {

// Only the 36-character 8-4-4-4-12 form, either case; no braces, no "urn:uuid:".
std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    QByteArray raw;
    raw.reserve(16);
    int high = -1;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
            continue;
        }
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            raw += char((high << 4) | digit);
            high = -1;
        }
    }
    return QUuid::fromRfc4122(raw);
}

enum Field { Id, Name, VmName, VmUUID, Host, SshUser, SshPort, SshIdentityFile, MailpitPort, FieldCount };

constexpr std::array<const char16_t *, FieldCount> kFieldKeys = {
    u"id", u"name", u"vmName", u"vmUUID", u"host", u"sshUser", u"sshPort", u"sshIdentityFile", u"mailpitPort"};

std::optional<ServerDefinition> readServer(StrictJsonReader &json)
{
    if (!json.consume('{'))
        return std::nullopt;
    // A key given twice counts with its last value, as in Qt's own JSON reader.
    std::array<std::optional<JsonValueSummary>, FieldCount> fields;
    json.skipSpace();
    if (!json.consume('}')) {
        for (;;) {
            json.skipSpace();
            QString key;
            if (!json.readString(&key))
                return std::nullopt;
            json.skipSpace();
            if (!json.consume(':'))
                return std::nullopt;
            json.skipSpace();
            JsonValueSummary value;
            if (!json.readValue(value))
                return std::nullopt;
            for (int f = 0; f < FieldCount; ++f) {
                if (key == QStringView(kFieldKeys[f])) {
                    fields[f] = std::move(value);
                    break;
                }
            }
            json.skipSpace();
            if (json.consume('}'))
                break;
            if (!json.consume(','))
                return std::nullopt;
        }
    }

    using Kind = JsonValueSummary::Kind;
    auto requiredString = [&](Field f) -> std::optional<QString> {
        if (!fields[f] || fields[f]->kind != Kind::String)
            return std::nullopt;
        return fields[f]->text;
    };
    auto requiredInteger = [&](Field f) -> std::optional<qint64> {
        if (!fields[f] || fields[f]->kind != Kind::Number)
            return std::nullopt;
        return wholeNumber(fields[f]->number);
    };
    auto isAbsent = [&](Field f) { return !fields[f] || fields[f]->kind == Kind::Null; };

    const auto idText = requiredString(Id);
    const auto name = requiredString(Name);
    const auto vmName = requiredString(VmName);
    const auto host = requiredString(Host);
    const auto sshUser = requiredString(SshUser);
    const auto sshPort = requiredInteger(SshPort);
    const auto sshIdentityFile = requiredString(SshIdentityFile);
    if (!idText || !name || !vmName || !host || !sshUser || !sshPort || !sshIdentityFile)
        return std::nullopt;
    const auto id = parseUuid(*idText);
    if (!id)
        return std::nullopt;

    std::optional<QString> vmUUID;
    if (!isAbsent(VmUUID)) {
        vmUUID = requiredString(VmUUID);
        if (!vmUUID)
            return std::nullopt;
    }
    std::optional<qint64> mailpitPort;
    if (!isAbsent(MailpitPort)) {
        mailpitPort = requiredInteger(MailpitPort);
        if (!mailpitPort)
            return std::nullopt;
    }
    return ServerDefinition(*id, *name, *vmName, vmUUID, *host, *sshUser, *sshPort, *sshIdentityFile, mailpitPort);
}

// The stored form: a top-level array of records, nothing after it.
std::optional<QList<ServerDefinition>> readList(StrictJsonReader &json)
{
    QList<ServerDefinition> servers;
    json.skipSpace();
    if (!json.consume('['))
        return std::nullopt;
    json.skipSpace();
    if (!json.consume(']')) {
        for (;;) {
            json.skipSpace();
            auto server = readServer(json);
            if (!server)
                return std::nullopt;
            servers.append(std::move(*server));
            json.skipSpace();
            if (json.consume(']'))
                break;
            if (!json.consume(','))
                return std::nullopt;
        }
    }
    json.skipSpace();
    if (!json.atEnd())
        return std::nullopt;
    return servers;
}

} // namespace

std::optional<QList<ServerDefinition>> decodeServers(const QByteArray &bytes)
{
    StrictJsonReader json(bytes);
    return readList(json);
}
