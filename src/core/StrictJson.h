// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonParseError>
#include <QString>

#include <optional>

// The JSON reader for outside data, strict to RFC 8259 over UTF-8 bytes: no "1." or ".5",
// no raw control characters in strings, no unknown escapes, no lone surrogates, UTF-8
// only. Qt's own reader lets those through; what this one takes, a strict reader
// anywhere else takes too.

// Deep nesting inside ignored keys is legal JSON but nothing we write; past this depth
// the text is treated as unreadable instead of risking the stack.
inline constexpr int kStrictJsonMaxDepth = 256;

// A scalar-or-not summary of one value: enough to check the JSON type of a known key,
// keep its text, and let a later duplicate key replace an earlier one. Numbers are kept
// as their literal text, so whole-number checks are exact (a double cannot tell
// 9223372036854775807 from 2^63, nor 22.0000000000000000001 from 22).
struct JsonValueSummary {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    QString text;      // String
    QByteArray number; // Number: the literal as written
};

// A reader that walks the bytes from the front. The callers that read a shape of their
// own (an array of records, say) use its pieces; checkDocument checks a whole text.
// A piece that fails gives false and leaves the reader where the fault is; the first
// fault is kept for error().
class StrictJsonReader {
public:
    explicit StrictJsonReader(QByteArrayView bytes, int maxDepth = kStrictJsonMaxDepth);

    // One whole JSON text whose top level is an array or an object, checked and thrown
    // away; the first fault found, or nothing.
    std::optional<QJsonParseError> checkDocument();

    bool atEnd() const { return m_p == m_end; }
    char peek() const { return atEnd() ? '\0' : *m_p; }
    // Takes c where it comes next.
    bool consume(char c);
    void skipSpace();
    // A string, its text into result where one is given.
    bool readString(QString *result);
    // A number, its literal into result where one is given.
    bool readNumber(QByteArray *result);
    // Any value at this nesting depth, checked and thrown away.
    bool skipValue(int depth);
    // One value as a summary (arrays and objects checked and thrown away).
    bool readValue(JsonValueSummary &value);

    // The first fault noted so far.
    const std::optional<QJsonParseError> &error() const { return m_error; }

private:
    // Notes the first fault (the innermost one, as failures travel outwards) and gives false.
    bool fail(QJsonParseError::ParseError code, const char *at = nullptr);
    bool literal(const char *word);
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c);
    bool readHex4(char32_t &out);
    // One well-formed UTF-8 sequence, copied to out.
    bool copyUtf8Sequence(QByteArray &out);

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_maxDepth;
    std::optional<QJsonParseError> m_error;
};

// The strict reader over any JSON text whose top level is an array or an object; a
// leading byte order mark is allowed. The first fault, with its byte offset, or nothing
// when the text is sound.
std::optional<QJsonParseError> strictJsonError(QByteArrayView bytes);

// The value of a JSON number literal when it is a whole number within the signed 64-bit
// range ("22", "22.0", "2.2e1", "-9223372036854775808"), decided on the digits themselves.
std::optional<qint64> wholeNumber(QByteArrayView literal);
