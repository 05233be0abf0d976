// SPDX-License-Identifier: MIT
#include "core/Outcome.h"

#include "core/Text.h"
#include <QCoreApplication>

QString VireoError::errorDescription() const
{
    switch (m_case) {
    case Case::commandFailed:
        return trimmedText(m_message);
    case Case::prlctlNotFound:
        return QCoreApplication::translate("Outcome", "Parallels prlctl was not found.");
    }
    return {};
}

QString errorDescription(const Failure &failure)
{
    if (const auto *error = std::get_if<VireoError>(&failure))
        return error->errorDescription();
    return std::get<SystemError>(failure).message;
}
