// SPDX-License-Identifier: MIT
#include "core/StrictJson.h"

#include "core/Utf8.h"

#include <limits>

StrictJsonReader::StrictJsonReader(QByteArrayView bytes, int maxDepth)
    : m_begin(bytes.data()), m_p(bytes.data()), m_end(bytes.data() + bytes.size()), m_maxDepth(maxDepth)
{
}

std::optional<QJsonParseError> StrictJsonReader::checkDocument()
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

bool StrictJsonReader::fail(QJsonParseError::ParseError code, const char *at)
{
    if (!m_error) {
        QJsonParseError error;
        error.error = code;
        error.offset = int((at ? at : m_p) - m_begin);
        m_error = error;
    }
    return false;
}

bool StrictJsonReader::consume(char c)
{
    if (atEnd() || *m_p != c)
        return false;
    ++m_p;
    return true;
}

void StrictJsonReader::skipSpace()
{
    while (!atEnd() && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
        ++m_p;
}

bool StrictJsonReader::literal(const char *word)
{
    for (; *word; ++word)
        if (!consume(*word))
            return false;
    return true;
}

int StrictJsonReader::hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool StrictJsonReader::readHex4(char32_t &out)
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

bool StrictJsonReader::copyUtf8Sequence(QByteArray &out)
{
    const Utf8Sequence sequence = nextUtf8Sequence(m_p, m_end - m_p);
    if (!sequence.wellFormed)
        return false;
    out.append(m_p, sequence.length);
    m_p += sequence.length;
    return true;
}

bool StrictJsonReader::readString(QString *result)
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
        case '"':
            utf8 += '"';
            break;
        case '\\':
            utf8 += '\\';
            break;
        case '/':
            utf8 += '/';
            break;
        case 'b':
            utf8 += '\b';
            break;
        case 'f':
            utf8 += '\f';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 't':
            utf8 += '\t';
            break;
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

bool StrictJsonReader::readNumber(QByteArray *result)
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

bool StrictJsonReader::skipValue(int depth)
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

bool StrictJsonReader::readValue(JsonValueSummary &value)
{
    using Kind = JsonValueSummary::Kind;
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

std::optional<QJsonParseError> strictJsonError(QByteArrayView bytes)
{
    // A byte order mark ahead of the text is tolerated, as the platform's readers do.
    const qsizetype skipped = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Deep enough for anything Qt's reader takes (it stops at 1024 levels).
    std::optional<QJsonParseError> error = StrictJsonReader(bytes.sliced(skipped), 1100).checkDocument();
    if (error)
        error->offset += int(skipped);
    return error;
}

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
