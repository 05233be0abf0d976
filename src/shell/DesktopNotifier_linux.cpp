// SPDX-License-Identifier: MIT
#include "shell/DesktopNotifier.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// How long a Notify call may stay unanswered (it is never waited for).
constexpr int kNotifyTimeoutMs = 10000;
// Messages with buttons kept for their ActionInvoked; a server that never says a message
// closed must not make the table grow without end.
constexpr qsizetype kKeptMessages = 32;

} // namespace

// Hears the server's signals about the messages we showed.
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    NotificationSignals(DesktopNotifier *notifier, QHash<uint, Notification> &shown)
        : m_notifier(notifier), m_shown(shown)
    {
    }

public Q_SLOTS:
    void actionInvoked(uint id, const QString &key)
    {
        const auto it = m_shown.constFind(id);
        if (it == m_shown.cend())
            return; // another program's message, or one of ours without buttons
        const Notification n = it.value();
        Q_EMIT m_notifier->buttonPressed(n, key);
    }
    void notificationClosed(uint id, uint) { m_shown.remove(id); }

private:
    DesktopNotifier *m_notifier;
    QHash<uint, Notification> &m_shown;
};

struct DesktopNotifier::Private {
    QHash<uint, Notification> shown; // by the server's id, those with buttons
    QList<uint> order;               // their ids, oldest first
    std::unique_ptr<NotificationSignals> listener;
};

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *, QObject *parent) : QObject(parent), d(new Private)
{
    d->listener = std::make_unique<NotificationSignals>(this, d->shown);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcApp) << "no session bus: notifications are not shown";
        return;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), d->listener.get(),
                SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), d->listener.get(),
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const Notification &n)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QStringList actions;
    for (const NotificationButton &button : n.buttons)
        actions << button.key << button.label;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    if (!n.category.isEmpty())
        hints.insert(QStringLiteral("category"), n.category);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1:
    // the server's own).
    call << kApplicationName << uint(0) << kIconName << n.title << n.body << actions << hints << qint32(-1);
    // Asked, never waited for: a server that hangs must not hold the interface. Without a
    // server (and none to start) the call fails and nothing is shown.
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(call, kNotifyTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, n](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qCDebug(lcApp) << "notification not shown:" << reply.error().message();
            return;
        }
        if (n.buttons.isEmpty())
            return;
        const uint id = reply.value();
        d->shown.insert(id, n);
        d->order.removeAll(id);
        d->order.append(id);
        while (d->order.size() > kKeptMessages)
            d->shown.remove(d->order.takeFirst());
    });
}

#include "DesktopNotifier_linux.moc"
