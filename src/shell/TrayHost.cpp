// SPDX-License-Identifier: MIT
#include "shell/TrayHost.h"

#include "core/Logging.h"
#include "shell/NativeTrayWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSystemTrayIcon>

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long an unanswered question to the bus stays open (it is never waited for).
constexpr int kWatcherTimeoutMs = 5000;

} // namespace

TrayHost::TrayHost(QObject *parent) : QObject(parent) {}

TrayHost::~TrayHost() = default;

void TrayHost::start()
{
    if (m_native || m_sniWatcher || m_sniKnown)
        return;
    m_native = NativeTrayWatch::create([this] { m_announce.schedule(); });
    watchStatusNotifierHost();
}

bool TrayHost::available() const
{
    if (!m_sniKnown)
        return false;
    if (m_sniOwned)
        return m_sniHost;
    if (m_native)
        return m_native->present();
    return m_qtAnswer;
}

int TrayHost::nativeQuestions() const { return m_native ? m_native->questions() : 0; }

void TrayHost::watchStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcTray) << "no session bus: only the platform's own tray can host the item";
        setStatusNotifierState(false, false);
        return;
    }
    m_sniWatcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_sniWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner.isEmpty()) {
                    setStatusNotifierState(false, false);
                } else {
                    m_sniOwned = true;
                    askHostRegistered();
                }
            });
    // The host coming and going is announced by the watcher; the signals are only
    // listened to, never asked for.
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(askHostRegistered()));
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostUnregistered"), this,
                SLOT(askHostRegistered()));

    const quint64 query = ++m_sniQuery;
    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kWatcherService;
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(hasOwner, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, query](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (query != m_sniQuery)
            return; // an owner change came first and asked again
        if (reply.isError() || !reply.value())
            setStatusNotifierState(false, false);
        else {
            m_sniOwned = true;
            askHostRegistered();
        }
    });
}

void TrayHost::askHostRegistered()
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 query = ++m_sniQuery;
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, query](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (query != m_sniQuery)
            return;
        if (reply.isError()) {
            // No answer in time: the watcher is there but hung. Keep what was known;
            // its name going away is what tells that it is gone.
            qCDebug(lcTray) << "tray watcher did not answer:" << reply.error().message();
            if (!m_sniKnown)
                setStatusNotifierState(true, false);
            return;
        }
        setStatusNotifierState(true, reply.value().variant().toBool());
    });
}

void TrayHost::setStatusNotifierState(bool owned, bool hostRegistered)
{
    const bool changed = !m_sniKnown || owned != m_sniOwned || hostRegistered != m_sniHost;
    m_sniKnown = true;
    m_sniOwned = owned;
    m_sniHost = hostRegistered;
    if (!owned)
        ++m_sniQuery; // answers still on their way are about a watcher that is gone
    if (!changed)
        return;
    qCDebug(lcTray) << "StatusNotifier watcher" << (owned ? "present" : "absent") << "host"
                    << (hostRegistered ? "registered" : "not registered");
    // Without a watcher and without a tray of the platform's own to follow, Qt's answer:
    // its D-Bus questions end at the bus itself, which answers at once.
    if (!owned && !m_native)
        m_qtAnswer = QSystemTrayIcon::isSystemTrayAvailable();
    m_announce.schedule();
}
