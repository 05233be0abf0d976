// SPDX-License-Identifier: MIT
#include "platform/SettingsUserDefaults.h"

std::shared_ptr<UserDefaults> standardUserDefaults()
{
    // ~/.config/VireoToolbar/VireoToolbar.conf, from the organization and application names.
    return settingsUserDefaults(
        [] { return std::make_unique<QSettings>(QSettings::UserScope, storeOrganization(), storeApplication()); });
}
