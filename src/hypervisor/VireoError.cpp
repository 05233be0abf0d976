#include "hypervisor/VireoError.h"

namespace {

// White space and line breaks as Unicode defines them: the space separators (Zs), the
// line and paragraph separators (U+2028, U+2029), tab, LF, VT, FF, CR and NEL (U+0085).
// None of them lies outside the Basic Multilingual Plane, so looking at single UTF-16
// units is enough; a surrogate is never one of them.
bool isTrimmable(QChar c)
{
    switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
        return true;
    default:
        break;
    }
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString trimmedText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QString VireoError::errorDescription() const
{
    switch (m_case) {
    case Case::commandFailed:
        return trimmedText(m_message);
    case Case::prlctlNotFound:
        return QStringLiteral("Parallels prlctl was not found.");
    }
    return {};
}

QString errorDescription(const Failure &failure)
{
    if (const auto *error = std::get_if<VireoError>(&failure))
        return error->errorDescription();
    return std::get<SystemError>(failure).message;
}
