// SPDX-License-Identifier: MIT
#pragma once

#include <QCollatorSortKey>
#include <QString>

// Unicode-aware trim of white space and line breaks at both ends.
QString trimmedText(const QString &text);

// The file-manager ordering of names: case ignored, digit runs by value, locale letters.
// Gives vm1, VM2, vm10 in every locale, the C locale included.
int localizedStandardCompare(const QString &a, const QString &b);

// The key localizedStandardCompare compares, for sorting many names with one key each.
QCollatorSortKey collationKey(const QString &name);

// The text in Unicode composed form (NFC); cheap for text that cannot change.
QString composedForm(const QString &text);

// Case-sensitive equality that treats canonically equivalent texts as equal.
bool unicodeTextEqual(const QString &a, const QString &b);
