// SPDX-License-Identifier: MIT
// Notifications on macOS through the system's own notification centre
// (UNUserNotificationCenter): the server's name as title, the result as body, the
// message's buttons as the actions of a category of its own, and a press on one handed
// back as on Linux. The centre works for a program run from its bundle only (it knows a
// program by its bundle identifier): run bare, as the tests do, nothing is shown.
// Written against the UserNotifications documentation (macOS 14); built by the macOS
// workflow only, with automatic reference counting (src/shell/CMakeLists.txt).
#include "shell/DesktopNotifier.h"

#include "core/Logging.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <functional>

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

// The centre's delegate: shows our messages while the program is the active one (a
// menu-bar program nearly always is, while its panel is open), and hands a pressed button
// back to the notifier on the main thread.
@interface VireoNotificationDelegate : NSObject <UNUserNotificationCenterDelegate> {
@public
    QPointer<DesktopNotifier> notifier;
    std::function<void(quint64, QString)> pressed;
}
@end

@implementation VireoNotificationDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter *)center
       willPresentNotification:(UNNotification *)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler
{
    Q_UNUSED(center);
    Q_UNUSED(notification);
    completionHandler(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}

- (void)userNotificationCenter:(UNUserNotificationCenter *)center
    didReceiveNotificationResponse:(UNNotificationResponse *)response
             withCompletionHandler:(void (^)(void))completionHandler
{
    Q_UNUSED(center);
    NSNumber *serial = response.notification.request.content.userInfo[@"vireo.serial"];
    NSString *action = response.actionIdentifier;
    const bool button = serial && ![action isEqualToString:UNNotificationDefaultActionIdentifier] &&
                        ![action isEqualToString:UNNotificationDismissActionIdentifier];
    if (button) {
        const quint64 id = serial.unsignedLongLongValue;
        const QString key = QString::fromNSString(action);
        QPointer<DesktopNotifier> target = notifier;
        auto handler = pressed;
        // The centre may call on a queue of its own: the notifier lives on the main thread.
        dispatch_async(dispatch_get_main_queue(), ^{
          if (target && handler)
              handler(id, key);
        });
    }
    completionHandler();
}
@end

namespace {
// Messages with buttons kept for their answer; older ones are forgotten.
constexpr qsizetype kKeptMessages = 32;
} // namespace

struct DesktopNotifier::Private {
    VireoNotificationDelegate *delegate = nil;
    bool usable = false;
    quint64 serial = 0;
    QHash<quint64, Notification> shown; // by serial, those with buttons
    QList<quint64> order;
    QSet<QString> categories; // the identifiers registered with the centre
    NSMutableSet<UNNotificationCategory *> *registered = nil;
};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *, QObject *parent) : QObject(parent), d(new Private)
{
    // Without a bundle identifier the centre cannot tell who posts, and refuses at once.
    if (!NSBundle.mainBundle.bundleIdentifier) {
        qCDebug(lcApp) << "not run from the bundle: notifications are not shown";
        return;
    }
    d->usable = true;
    d->registered = [[NSMutableSet alloc] init];
    d->delegate = [[VireoNotificationDelegate alloc] init];
    d->delegate->notifier = this;
    d->delegate->pressed = [this](quint64 id, const QString &key) {
        const auto it = d->shown.constFind(id);
        if (it != d->shown.cend())
            Q_EMIT buttonPressed(it.value(), key);
    };
    UNUserNotificationCenter *center = UNUserNotificationCenter.currentNotificationCenter;
    center.delegate = d->delegate;
    // The system asks the user once; until then (and when refused) posts are dropped.
    [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL granted, NSError *error) {
                            if (!granted)
                                qCDebug(lcApp) << "notifications not allowed:"
                                               << (error ? QString::fromNSString(error.localizedDescription)
                                                         : QStringLiteral("refused"));
                          }];
}

DesktopNotifier::~DesktopNotifier()
{
    if (d->delegate) {
        if (UNUserNotificationCenter.currentNotificationCenter.delegate == d->delegate)
            UNUserNotificationCenter.currentNotificationCenter.delegate = nil;
        d->delegate->notifier = nullptr;
        d->delegate->pressed = nullptr;
    }
}

void DesktopNotifier::show(const Notification &n)
{
    if (!d->usable)
        return;
    UNUserNotificationCenter *center = UNUserNotificationCenter.currentNotificationCenter;
    UNMutableNotificationContent *content = [[UNMutableNotificationContent alloc] init];
    content.title = n.title.toNSString();
    content.body = n.body.toNSString();
    content.threadIdentifier = n.category.toNSString();
    const quint64 serial = ++d->serial;
    content.userInfo = @{@"vireo.serial" : @(serial)};

    if (!n.buttons.isEmpty()) {
        // One category per set of buttons: the centre shows a category's actions.
        QStringList keys;
        for (const NotificationButton &button : n.buttons)
            keys << button.key;
        const QString identifier = n.category + QLatin1Char('/') + keys.join(QLatin1Char(','));
        if (!d->categories.contains(identifier)) {
            NSMutableArray<UNNotificationAction *> *actions = [NSMutableArray array];
            for (const NotificationButton &button : n.buttons)
                [actions addObject:[UNNotificationAction actionWithIdentifier:button.key.toNSString()
                                                                        title:button.label.toNSString()
                                                                      options:UNNotificationActionOptionNone]];
            [d->registered addObject:[UNNotificationCategory categoryWithIdentifier:identifier.toNSString()
                                                                            actions:actions
                                                                  intentIdentifiers:@[]
                                                                            options:UNNotificationCategoryOptionNone]];
            [center setNotificationCategories:d->registered];
            d->categories.insert(identifier);
        }
        content.categoryIdentifier = identifier.toNSString();
        d->shown.insert(serial, n);
        d->order.append(serial);
        while (d->order.size() > kKeptMessages)
            d->shown.remove(d->order.takeFirst());
    }

    UNNotificationRequest *request = [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                                                          content:content
                                                                          trigger:nil];
    [center addNotificationRequest:request
             withCompletionHandler:^(NSError *error) {
               if (error)
                   qCDebug(lcApp) << "notification not shown:" << QString::fromNSString(error.localizedDescription);
             }];
}
