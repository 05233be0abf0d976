// SPDX-License-Identifier: MIT
#pragma once

#include "shell/StatusItem.h"

#include <QColor>
#include <QDBusArgument>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

class DBusMenuExporter;
class QDBusServiceWatcher;
class StatusNotifierAdaptor;

// An icon as org.kde.StatusNotifierItem carries it: width, height and ARGB32 pixels in
// network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
    static SniPixmap fromImage(const QImage &image);
    QImage toImage() const;
};
using SniPixmaps = QList<SniPixmap>;
// A tooltip: icon name, icon pixmaps, title and text.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};
Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniPixmaps)
Q_DECLARE_METATYPE(SniToolTip)

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap);
QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &toolTip);
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &toolTip);

// The tray item on a StatusNotifier desktop (KDE, GNOME's AppIndicator extension, most
// panels of other desktops), served on the session bus by ourselves: Qt's own item
// carries one pixmap and no overlay, so a dark bar shows a black glyph on black.
//
// It is active while org.kde.StatusNotifierWatcher has an owner: asked of the bus daemon
// once at the start, then followed through the bus's NameOwnerChanged (never asked again
// on a timer); it registers with each new owner. Its IconName is a symbolic themed icon that the host tints for its own
// bar, with IconPixmap (the glyph in the application's ink) for hosts that do not find it, and the dot as
// OverlayIconPixmap, so the dot keeps its colour. Its status stays Active: a notification is the notification server's,
// not the item's.
class StatusNotifierItem final : public StatusItem {
    Q_OBJECT
public:
    static inline const QString kIconName = QStringLiteral("vireo-toolbar-symbolic");
    static inline const QString kPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString kMenuPath = QStringLiteral("/MenuBar");

    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    State state() const override { return m_state; }
    void setStatus(IndicatorColor color, const QString &toolTip) override;
    void setMenu(QMenu *menu) override;
    void setVisible(bool visible) override;
    QRect anchor() const override { return m_anchor; }
    int looksSent() const override { return m_looksSent; }

    // The name the item is served under on the bus.
    QString serviceName() const { return m_service; }

    // What the bus reads.
    QString iconThemePath() const { return m_iconThemePath; }
    SniPixmaps iconPixmaps() const { return m_icon; }
    SniPixmaps overlayPixmaps() const { return m_overlay; }
    QString toolTip() const { return m_toolTip; }
    QString status() const { return m_visible ? QStringLiteral("Active") : QStringLiteral("Passive"); }

    // The bus's calls.
    void activate(int x, int y);
    void secondaryActivate(int x, int y);
    void contextMenu(int x, int y);

    // The glyph alone, and the dot alone as drawn over the glyph's lower right corner, at
    // the sizes hosts ask for.
    static SniPixmaps glyphPixmaps(const QColor &ink);
    static SniPixmaps dotPixmaps(IndicatorColor color);
    // Where our own icons are, beside the program (its prefix's share/icons), or empty.
    static QString ownIconThemePath();

private:
    void follow(bool watcherOwned);
    void registerWithWatcher();
    void setState(State state);

    StatusNotifierAdaptor *m_adaptor = nullptr;
    DBusMenuExporter *m_menu = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_service;
    QString m_iconThemePath;
    State m_state = State::inactive;
    bool m_visible = false;
    bool m_registered = false; // the object and name are on the bus
    bool m_told = false;
    IndicatorColor m_color = IndicatorColor::gray;
    QColor m_ink;
    QString m_toolTip;
    SniPixmaps m_icon;
    SniPixmaps m_overlay;
    QPointer<QMenu> m_contextMenu;
    QRect m_anchor;
    int m_looksSent = 0;
};
