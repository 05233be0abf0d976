// SPDX-License-Identifier: MIT
#pragma once

#include "core/NextTurn.h"

#include <QObject>

#include <memory>

class NativeTrayWatch;
class QDBusServiceWatcher;

// Whether the desktop has a tray host for the item, learnt from what the hosts announce
// and never by asking again on a timer: on the session bus whether
// org.kde.StatusNotifierWatcher has an owner and that watcher a host (the owner's change
// and the watcher's own signals), and otherwise the platform's own tray (NativeTrayWatch:
// the XEmbed selection's owner on X11, the menu bar on macOS). Where neither exists
// (Wayland without a watcher, offscreen) Qt's own answer is taken, asked only when the
// bus's state changes. Nothing is ever waited for on the bus: a watcher that stopped
// answering must not hold the main thread.
class TrayHost : public QObject {
    Q_OBJECT
public:
    explicit TrayHost(QObject *parent = nullptr);
    ~TrayHost() override;

    // Starts listening. Until the bus's first answer the host counts as not there yet.
    void start();
    bool available() const;
    // The questions the platform watch sent the display server so far.
    int nativeQuestions() const;

Q_SIGNALS:
    // The host appeared, went or was replaced; a turn of the event loop after the news,
    // so Qt has docked (or undocked) its item on the same news by then.
    void changed();

private Q_SLOTS:
    void askHostRegistered();

private:
    void watchStatusNotifierHost();
    void setStatusNotifierState(bool owned, bool hostRegistered);

    std::unique_ptr<NativeTrayWatch> m_native;
    bool m_qtAnswer = false;
    NextTurnCall m_announce{this, [this] { Q_EMIT changed(); }};

    // What the session bus says about a StatusNotifier tray: whether
    // org.kde.StatusNotifierWatcher has an owner, and whether that watcher has a host.
    QDBusServiceWatcher *m_sniWatcher = nullptr;
    bool m_sniKnown = false;
    bool m_sniOwned = false;
    bool m_sniHost = false;
    quint64 m_sniQuery = 0;
};
