// SPDX-License-Identifier: MIT
#include "core/Utf8.h"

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

} // namespace

Utf8Sequence nextUtf8Sequence(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {true, 1, lead};
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // no overlong forms
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return {}; // 80..C1, F5..FF never begin one
    }
    // A sequence that breaks off is replaced by one U+FFFD covering the bytes that could
    // still have begun a valid sequence; the byte that broke it starts over.
    for (int k = 1; k < length; ++k) {
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (k >= size || p[k] < lo || p[k] > hi)
            return {false, k, 0};
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    return {true, length, cp};
}

QString decodeUtf8Lossy(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            qsizetype run = i + 1;
            while (run < size && static_cast<unsigned char>(p[run]) < 0x80)
                ++run;
            out.append(QLatin1String(p + i, run - i));
            i = run;
            continue;
        }
        const Utf8Sequence sequence = nextUtf8Sequence(p + i, size - i);
        if (sequence.wellFormed)
            appendCodePoint(out, sequence.codePoint);
        else
            out.append(QChar(QChar::ReplacementCharacter));
        i += sequence.length;
    }
    return out;
}

void appendUtf8(QByteArray &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}
