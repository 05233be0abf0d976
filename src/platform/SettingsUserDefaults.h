// SPDX-License-Identifier: MIT
#pragma once
// The store behind QSettings, shared by the real store on Linux and the file store anywhere.

#include "platform/UserDefaults.h"

#include <QSettings>
#include <QString>

#include <functional>
#include <memory>

inline QString storeOrganization() { return QStringLiteral("VireoToolbar"); }
inline QString storeApplication() { return QStringLiteral("VireoToolbar"); }

// A store over the QSettings that open makes (once, when the store is made).
std::shared_ptr<UserDefaults> settingsUserDefaults(std::function<std::unique_ptr<QSettings>()> open);
