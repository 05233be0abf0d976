// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// One step through UTF-8 bytes, by the well-formed sequences of Unicode's table 3-7.
struct Utf8Sequence {
    bool wellFormed = false;
    // A well-formed sequence's byte count; otherwise the bytes of its maximal ill-formed
    // subpart (at least one), which one U+FFFD stands for.
    int length = 1;
    char32_t codePoint = 0; // the well-formed sequence's code point
};

// The sequence that begins at bytes[0]; size (at least 1) is how many bytes are left.
Utf8Sequence nextUtf8Sequence(const char *bytes, qsizetype size);

// UTF-8 to text with one U+FFFD per maximal ill-formed subpart.
QString decodeUtf8Lossy(const QByteArray &bytes);

// The UTF-8 form of one code point (no surrogate, at most U+10FFFF) appended to out.
void appendUtf8(QByteArray &out, char32_t code);
