// SPDX-License-Identifier: MIT
// Login item of the app bundle through the Service Management framework (macOS 13+).
// SMAppService.mainApp registers the running bundle itself; the system shows it under
// Login Items and the user may switch it off there, which status then reports.
#include "platform/Autostart.h"

#import <Foundation/Foundation.h>
#include <QCoreApplication>
#import <ServiceManagement/ServiceManagement.h>

namespace Autostart {

bool isEnabled()
{
    if (@available(macOS 13.0, *))
        return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
    return false;
}

std::optional<QString> setEnabled(bool enabled)
{
    if (@available(macOS 13.0, *)) {
        NSError *error = nil;
        const BOOL done = enabled ? [SMAppService.mainAppService registerAndReturnError:&error]
                                  : [SMAppService.mainAppService unregisterAndReturnError:&error];
        if (done)
            return std::nullopt;
        return QString::fromNSString(error.localizedDescription);
    }
    return QCoreApplication::translate("Autostart", "Starting at login needs macOS 13 or later.");
}

} // namespace Autostart
