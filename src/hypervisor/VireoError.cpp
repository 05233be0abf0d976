#include "hypervisor/VireoError.h"

QString trimmedText(const QString &text)
{
    // QString::trimmed takes off exactly the Unicode white space and line breaks (the
    // space, line and paragraph separators, tab to CR and NEL), and shares the data when
    // nothing is to go.
    return text.trimmed();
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
