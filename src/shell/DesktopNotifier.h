// SPDX-License-Identifier: MIT
#pragma once

#include "app/Notifications.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;

// Shows notifications the way the platform does. On Linux they go straight to the
// desktop's notification server (org.freedesktop.Notifications on the session bus) with
// the program's own icon, its desktop entry and the message's category and buttons;
// where no server is on the bus, nothing is shown (Qt's own balloon would sit over the
// panel). On macOS they go to the system's notification centre.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // `tray` is not used (kept for callers that hand it in).
    explicit DesktopNotifier(QSystemTrayIcon *tray, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    void show(const Notification &notification);

    // The name the notification server knows us by, and the icon and desktop entry it
    // shows us with (the desktop entry's Icon and its file name without ".desktop").
    static inline const QString kApplicationName = QStringLiteral("VireoToolbar");
    static inline const QString kIconName = QStringLiteral("vireo-toolbar");
    static inline const QString kDesktopEntry = QStringLiteral("vireo-toolbar");

Q_SIGNALS:
    // A button of a message shown by this notifier was pressed.
    void buttonPressed(const Notification &notification, const QString &key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
