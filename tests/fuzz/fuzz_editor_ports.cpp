// SPDX-License-Identifier: MIT
// The server editor's port fields: whatever the user types (or pastes), the parsers give
// a number or nothing, never crash, and a number they give is shown and read back as itself.
#include "FuzzSupport.h"

#include "ui/EditorFields.h"

#include <limits>

namespace {

// The Mailpit field's grammar, checked a second way: optional sign, ASCII digits, and a
// value inside the signed 64-bit range, judged on the digits as text.
std::optional<qint64> referenceMailpitPort(const QString &text)
{
    QStringView rest(text);
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    if (rest.isEmpty())
        return std::nullopt;
    for (QChar c : rest)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    while (rest.size() > 1 && rest.front() == u'0')
        rest = rest.mid(1);
    const QString limit = negative ? QStringLiteral("9223372036854775808") : QStringLiteral("9223372036854775807");
    if (rest.size() > limit.size() || (rest.size() == limit.size() && rest.compare(limit) > 0))
        return std::nullopt;
    if (negative && rest == limit)
        return std::numeric_limits<qint64>::min();
    const qint64 magnitude = rest.toLongLong();
    return negative ? -magnitude : magnitude;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<qint64> mailpit = parseMailpitPortText(text);
    FUZZ_CHECK(mailpit == referenceMailpitPort(text));
    if (mailpit)
        FUZZ_CHECK(parseMailpitPortText(mailpitPortText(mailpit)) == mailpit);

    static const QLocale locales[] = {QLocale::c(),
                                      QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::German, QLocale::Germany),
                                      QLocale(QLocale::French, QLocale::France),
                                      QLocale(QLocale::Arabic, QLocale::Egypt),
                                      QLocale(QLocale::Hindi, QLocale::India)};
    for (const QLocale &locale : locales) {
        const std::optional<qint64> ssh = parseSSHPortText(text, locale);
        FUZZ_CHECK(sshPortAfterEdit(7, text, locale) == ssh.value_or(7));
        // Negative numbers are left out: Qt 6.4 writes them in Arabic locales with a
        // leading U+061C that its own reader refuses (README). No port below 1 is saved.
        if (ssh && *ssh >= 0)
            FUZZ_CHECK(parseSSHPortText(sshPortText(*ssh, locale), locale) == ssh);
    }
    return 0;
}
