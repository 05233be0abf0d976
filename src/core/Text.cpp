// SPDX-License-Identifier: MIT
#include "core/Text.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace {

QCollator makeCollator()
{
    // The C/POSIX locale has no letter order of its own (and there Qt's collator would
    // compare code points, case included); English order is what such a user sees in
    // a file manager.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false); // digit runs are compared by us, in every locale
    collator.setIgnorePunctuation(false);
    return collator;
}

// Opening a collator costs about as much as sorting a few hundred names, so keep one per
// thread for as long as the default locale stays the same.
const QCollator &standardCollator()
{
    thread_local std::optional<QCollator> collator;
    thread_local QString localeName;
    const QString current = QLocale().name();
    if (!collator || localeName != current) {
        collator = makeCollator();
        localeName = current;
    }
    return *collator;
}

// One collation key per name. Each run of ASCII digits is written as its length (the
// number of digits of the length, then the length) followed by the digits, so that the
// collator (which compares digit by digit) orders runs by value: a longer run is the
// larger number, runs of one length compare digit by digit. vm1 < VM2 < vm10 in every
// locale. Leading zeros do not count. The key grows by a few characters per run at most,
// whatever the other names hold: padding every run to the longest run of the whole list
// made a list of many short runs and one long run cost their product in time and memory.
QString numericKey(const QString &name)
{
    QString out;
    out.reserve(name.size() + 8);
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name.at(i).unicode();
        if (c < '0' || c > '9') {
            out.append(name.at(i++));
            continue;
        }
        qsizetype j = i;
        while (j < name.size() && name.at(j).unicode() >= '0' && name.at(j).unicode() <= '9')
            ++j;
        qsizetype z = i;
        while (z + 1 < j && name.at(z) == QLatin1Char('0'))
            ++z;
        const QString length = QString::number(j - z);
        // One digit says how long the length is; a run of a billion digits or more (gigabytes
        // of name) is the only case where that digit would not suffice.
        out.append(QChar(char16_t(u'0' + std::min<qsizetype>(length.size(), 9))));
        out.append(length);
        out.append(QStringView(name).mid(z, j - z));
        i = j;
    }
    return out;
}

} // namespace

QString trimmedText(const QString &text)
{
    // QString::trimmed takes off exactly the Unicode white space and line breaks (the
    // space, line and paragraph separators, tab to CR and NEL), and shares the data when
    // nothing is to go.
    return text.trimmed();
}

QCollatorSortKey collationKey(const QString &name) { return standardCollator().sortKey(numericKey(name)); }

int localizedStandardCompare(const QString &a, const QString &b)
{
    // Through sort keys, as the discovery sort goes: QCollator::compare puts the empty text
    // before any other, even one the collation ignores whole (NULs, control characters),
    // where the keys, and so the sort, find the two equal.
    const int c = collationKey(a).compare(collationKey(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString composedForm(const QString &text)
{
    // Below U+0300 nothing composes or decomposes: such text is already in composed form.
    for (QChar ch : text)
        if (ch.unicode() >= 0x300)
            return text.normalized(QString::NormalizationForm_C);
    return text;
}

bool unicodeTextEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return composedForm(a) == composedForm(b);
}
