// SPDX-License-Identifier: MIT
#include "shell/DesktopNotifier.h"

#include <QPointer>
#include <QSystemTrayIcon>

// macOS: the tray item's message, which Qt hands to the system's notifications. The
// system's own notification centre would need a signed bundle to be allowed to post; the
// buttons are not offered here.
struct DesktopNotifier::Private {
    QPointer<QSystemTrayIcon> tray;
};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *tray, QObject *parent) : QObject(parent), d(new Private{tray}) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const Notification &n)
{
    if (d->tray)
        d->tray->showMessage(n.title, n.body,
                             n.kind == Notification::Kind::warning ? QSystemTrayIcon::Warning
                                                                   : QSystemTrayIcon::Information);
}
