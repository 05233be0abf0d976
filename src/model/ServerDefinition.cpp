// SPDX-License-Identifier: MIT
#include "model/ServerDefinition.h"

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
    QtPrivate::QHashCombine combine;
    seed = combine(seed, server.id);
    seed = combine(seed, server.name);
    seed = combine(seed, server.vmName);
    seed = combine(seed, server.vmUUID.has_value());
    if (server.vmUUID)
        seed = combine(seed, *server.vmUUID);
    seed = combine(seed, server.host);
    seed = combine(seed, server.sshUser);
    seed = combine(seed, server.sshPort);
    seed = combine(seed, server.sshIdentityFile);
    seed = combine(seed, server.mailpitPort.has_value());
    if (server.mailpitPort)
        seed = combine(seed, *server.mailpitPort);
    return seed;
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
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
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

// Deep nesting inside ignored keys is legal JSON but nothing we write; past this depth
// the text is treated as unreadable instead of risking the stack.
constexpr int kMaxDepth = 256;

// A scalar-or-not summary of one member value: enough to check the JSON type of a
// known key, keep its text, and let a later duplicate key replace an earlier one.
struct MemberValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    QString text;       // String
    QByteArray number;  // Number: the literal as written
};

// Strict RFC 8259 reader over UTF-8 bytes, shaped for the stored form: a top-level
// array of objects. Numbers are kept as their literal text so whole-number checks are
// exact (a double cannot tell 9223372036854775807 from 2^63, nor 22.0000000000000000001
// from 22).
class Reader {
public:
    explicit Reader(QByteArrayView bytes, int maxDepth = kMaxDepth)
        : m_begin(bytes.data()), m_p(bytes.data()), m_end(bytes.data() + bytes.size()), m_maxDepth(maxDepth)
    {
    }

    // One whole JSON text whose top level is an array or an object, checked and thrown away;
    // the first fault found, or nothing.
    std::optional<QJsonParseError> checkDocument()
    {
        skipSpace();
        bool ok = (peek() == '[' || peek() == '{') ? skipValue(0) : fail(QJsonParseError::IllegalValue);
        if (ok) {
            skipSpace();
            ok = atEnd() || fail(QJsonParseError::GarbageAtEnd);
        }
        if (ok)
            return std::nullopt;
        if (!m_error) {
            QJsonParseError error;
            error.error = atEnd() ? QJsonParseError::UnterminatedArray : QJsonParseError::IllegalValue;
            error.offset = int(m_p - m_begin);
            m_error = error;
        }
        return m_error;
    }

    std::optional<QList<ServerDefinition>> readList()
    {
        QList<ServerDefinition> servers;
        skipSpace();
        if (!consume('['))
            return std::nullopt;
        skipSpace();
        if (!consume(']')) {
            for (;;) {
                skipSpace();
                auto server = readServer();
                if (!server)
                    return std::nullopt;
                servers.append(std::move(*server));
                skipSpace();
                if (consume(']'))
                    break;
                if (!consume(','))
                    return std::nullopt;
            }
        }
        skipSpace();
        if (m_p != m_end)
            return std::nullopt;
        return servers;
    }

private:
    // Notes the first fault (the innermost one, as failures travel outwards) and gives false.
    bool fail(QJsonParseError::ParseError code, const char *at = nullptr)
    {
        if (!m_error) {
            QJsonParseError error;
            error.error = code;
            error.offset = int((at ? at : m_p) - m_begin);
            m_error = error;
        }
        return false;
    }

    bool atEnd() const { return m_p == m_end; }
    char peek() const { return atEnd() ? '\0' : *m_p; }
    bool consume(char c)
    {
        if (atEnd() || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    void skipSpace()
    {
        while (!atEnd() && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool literal(const char *word)
    {
        for (; *word; ++word)
            if (!consume(*word))
                return false;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(char32_t &out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (atEnd())
                return false;
            const int digit = hexValue(*m_p++);
            if (digit < 0)
                return false;
            out = (out << 4) | char32_t(digit);
        }
        return true;
    }

    // One well-formed UTF-8 sequence, copied to out.
    bool copyUtf8Sequence(QByteArray &out)
    {
        const Utf8Sequence sequence = nextUtf8Sequence(m_p, m_end - m_p);
        if (!sequence.wellFormed)
            return false;
        out.append(m_p, sequence.length);
        m_p += sequence.length;
        return true;
    }

    bool readString(QString *result)
    {
        if (!consume('"'))
            return false;
        QByteArray utf8;
        for (;;) {
            if (atEnd())
                return false;
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                break;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail(QJsonParseError::IllegalValue); // a raw control character
            if (static_cast<unsigned char>(c) >= 0x80) {
                if (!copyUtf8Sequence(utf8))
                    return fail(QJsonParseError::IllegalUTF8String);
                continue;
            }
            const char *escapeStart = m_p;
            ++m_p;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (atEnd())
                return false;
            const char escape = *m_p++;
            switch (escape) {
            case '"': utf8 += '"'; break;
            case '\\': utf8 += '\\'; break;
            case '/': utf8 += '/'; break;
            case 'b': utf8 += '\b'; break;
            case 'f': utf8 += '\f'; break;
            case 'n': utf8 += '\n'; break;
            case 'r': utf8 += '\r'; break;
            case 't': utf8 += '\t'; break;
            case 'u': {
                char32_t code;
                if (!readHex4(code))
                    return fail(QJsonParseError::IllegalEscapeSequence, escapeStart);
                if (code >= 0xDC00 && code <= 0xDFFF) // a low surrogate with no high one before it
                    return fail(QJsonParseError::IllegalEscapeSequence, escapeStart);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    char32_t low;
                    if (!literal("\\u") || !readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return fail(QJsonParseError::IllegalEscapeSequence, escapeStart);
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(utf8, code);
                break;
            }
            default:
                return fail(QJsonParseError::IllegalEscapeSequence, escapeStart);
            }
        }
        if (result)
            *result = QString::fromUtf8(utf8);
        return true;
    }

    bool readNumber(QByteArray *result)
    {
        const char *start = m_p;
        consume('-');
        if (consume('0')) {
            // no further integer digits after a leading zero
        } else if (isDigit(peek())) {
            while (isDigit(peek()))
                ++m_p;
        } else {
            return fail(QJsonParseError::IllegalNumber, start);
        }
        if (consume('.')) {
            if (!isDigit(peek()))
                return fail(QJsonParseError::IllegalNumber, start);
            while (isDigit(peek()))
                ++m_p;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-')
                ++m_p;
            if (!isDigit(peek()))
                return fail(QJsonParseError::IllegalNumber, start);
            while (isDigit(peek()))
                ++m_p;
        }
        if (result)
            *result = QByteArray(start, m_p - start);
        return true;
    }

    // Any value, checked and thrown away (the contents of keys we do not know).
    bool skipValue(int depth)
    {
        if (depth > m_maxDepth)
            return fail(QJsonParseError::DeepNesting);
        switch (peek()) {
        case '"':
            return readString(nullptr);
        case 't':
            return literal("true") || fail(QJsonParseError::IllegalValue);
        case 'f':
            return literal("false") || fail(QJsonParseError::IllegalValue);
        case 'n':
            return literal("null") || fail(QJsonParseError::IllegalValue);
        case '[': {
            ++m_p;
            skipSpace();
            if (consume(']'))
                return true;
            for (;;) {
                skipSpace();
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (consume(']'))
                    return true;
                if (!consume(','))
                    return fail(atEnd() ? QJsonParseError::UnterminatedArray : QJsonParseError::MissingValueSeparator);
            }
        }
        case '{': {
            ++m_p;
            skipSpace();
            if (consume('}'))
                return true;
            for (;;) {
                skipSpace();
                if (peek() != '"')
                    return fail(QJsonParseError::IllegalValue);
                if (!readString(nullptr))
                    return false;
                skipSpace();
                if (!consume(':'))
                    return fail(QJsonParseError::MissingNameSeparator);
                skipSpace();
                if (!skipValue(depth + 1))
                    return false;
                skipSpace();
                if (consume('}'))
                    return true;
                if (!consume(','))
                    return fail(atEnd() ? QJsonParseError::UnterminatedObject : QJsonParseError::MissingValueSeparator);
            }
        }
        default:
            return readNumber(nullptr);
        }
    }

    bool readMemberValue(MemberValue &value)
    {
        using Kind = MemberValue::Kind;
        switch (peek()) {
        case '"':
            value.kind = Kind::String;
            return readString(&value.text);
        case 't':
            value.kind = Kind::Bool;
            return literal("true");
        case 'f':
            value.kind = Kind::Bool;
            return literal("false");
        case 'n':
            value.kind = Kind::Null;
            return literal("null");
        case '[':
            value.kind = Kind::Array;
            return skipValue(2);
        case '{':
            value.kind = Kind::Object;
            return skipValue(2);
        default:
            value.kind = Kind::Number;
            return readNumber(&value.number);
        }
    }

    std::optional<ServerDefinition> readServer();

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_maxDepth;
    std::optional<QJsonParseError> m_error;
};

// The value of a JSON number literal when it is a whole number within the signed
// 64-bit range ("22", "22.0", "2.2e1", "-9223372036854775808"), decided on the digits
// themselves.
std::optional<qint64> wholeNumber(QByteArrayView literal)
{
    qsizetype i = 0;
    const bool negative = i < literal.size() && literal[i] == '-';
    if (negative)
        ++i;
    QByteArray digits;
    qint64 fractionDigits = 0;
    for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i)
        digits += literal[i];
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            digits += literal[i];
            ++fractionDigits;
        }
    }
    qint64 exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
            negativeExponent = literal[i++] == '-';
        for (; i < literal.size() && literal[i] >= '0' && literal[i] <= '9'; ++i) {
            // Saturate: anything past a million digits of shift is far out of range
            // (or far below a whole number) either way.
            if (exponent < 1'000'000)
                exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    qsizetype last = digits.size();
    qint64 shift = exponent - fractionDigits;
    while (last > first && digits[last - 1] == '0') {
        --last;
        ++shift;
    }
    if (first == last)
        return 0;
    if (shift < 0)
        return std::nullopt; // a fractional part that is not zero
    if ((last - first) + shift > 19)
        return std::nullopt;

    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    quint64 value = 0;
    auto push = [&](unsigned digit) {
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
        return true;
    };
    for (qsizetype d = first; d < last; ++d)
        if (!push(unsigned(digits[d] - '0')))
            return std::nullopt;
    for (qint64 s = 0; s < shift; ++s)
        if (!push(0))
            return std::nullopt;
    if (negative)
        return value == (quint64(1) << 63) ? std::numeric_limits<qint64>::min() : -qint64(value);
    return qint64(value);
}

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

std::optional<ServerDefinition> Reader::readServer()
{
    if (!consume('{'))
        return std::nullopt;
    // A key given twice counts with its last value, as in Qt's own JSON reader.
    std::array<std::optional<MemberValue>, FieldCount> fields;
    skipSpace();
    if (!consume('}')) {
        for (;;) {
            skipSpace();
            QString key;
            if (!readString(&key))
                return std::nullopt;
            skipSpace();
            if (!consume(':'))
                return std::nullopt;
            skipSpace();
            MemberValue value;
            if (!readMemberValue(value))
                return std::nullopt;
            for (int f = 0; f < FieldCount; ++f) {
                if (key == QStringView(kFieldKeys[f])) {
                    fields[f] = std::move(value);
                    break;
                }
            }
            skipSpace();
            if (consume('}'))
                break;
            if (!consume(','))
                return std::nullopt;
        }
    }

    using Kind = MemberValue::Kind;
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

} // namespace

std::optional<QList<ServerDefinition>> decodeServers(const QByteArray &bytes)
{
    return Reader(bytes).readList();
}

std::optional<QJsonParseError> strictJsonError(QByteArrayView bytes)
{
    // A byte order mark ahead of the text is tolerated, as the platform's readers do.
    const qsizetype skipped = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Deep enough for anything Qt's reader takes (it stops at 1024 levels).
    std::optional<QJsonParseError> error = Reader(bytes.sliced(skipped), 1100).checkDocument();
    if (error)
        error->offset += int(skipped);
    return error;
}
