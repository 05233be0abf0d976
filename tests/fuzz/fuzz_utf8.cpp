// SPDX-License-Identifier: MIT
// The decoder of child output against an independent oracle: the decoder of the WHATWG
// Encoding Standard, a state machine that is defined to give one U+FFFD per maximal
// ill-formed subpart. Also: never an unpaired surrogate, and well-formed input (as the
// oracle judges it) comes back byte for byte.
#include "core/Utf8.h"
#include "FuzzSupport.h"

namespace {

void appendCodePoint(QString &out, char32_t cp)
{
    if (cp < 0x10000) {
        out.append(QChar(char16_t(cp)));
    } else {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    }
}

QString whatwgDecode(const QByteArray &bytes, bool &wellFormed)
{
    QString out;
    wellFormed = true;
    char32_t cp = 0;
    int needed = 0, seen = 0;
    unsigned lower = 0x80, upper = 0xBF;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned byte = static_cast<unsigned char>(bytes.at(i));
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out.append(QChar(char16_t(byte)));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                cp = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                cp = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                cp = byte & 0x07;
            } else {
                out.append(QChar(QChar::ReplacementCharacter));
                wellFormed = false;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte is looked at again as the start of a new sequence.
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.append(QChar(QChar::ReplacementCharacter));
            wellFormed = false;
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (byte & 0x3F);
        if (++seen == needed) {
            appendCodePoint(out, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) {
        out.append(QChar(QChar::ReplacementCharacter));
        wellFormed = false;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QString decoded = decodeUtf8Lossy(bytes);
    FUZZ_CHECK(!hasUnpairedSurrogate(decoded));
    FUZZ_CHECK(decoded.size() <= bytes.size());

    bool wellFormed = false;
    const QString expected = whatwgDecode(bytes, wellFormed);
    FUZZ_CHECK(decoded == expected);
    if (wellFormed) {
        FUZZ_CHECK(decoded.toUtf8() == bytes);
        FUZZ_CHECK(!decoded.contains(QChar(QChar::ReplacementCharacter)) || bytes.contains("\xEF\xBF\xBD"));
    }
    // What comes out is well-formed and reads back as itself.
    FUZZ_CHECK(decodeUtf8Lossy(decoded.toUtf8()) == decoded);
    return 0;
}
