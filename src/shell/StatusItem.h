// SPDX-License-Identifier: MIT
#pragma once

#include "app/StatusIndicator.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// The platform's own tray item, where Qt's QSystemTrayIcon cannot show what the label
// needs: on a StatusNotifier desktop a symbolic themed glyph the host tints for its own
// bar with the dot as an overlay, on macOS a template image with the dot as a part of its
// own colour. While it is active, Qt's item stays hidden; where it is not (an XEmbed tray,
// no watcher on the bus), Qt's item is the tray item.
class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class State {
        active,   // this item is the tray item
        inactive, // Qt's item is
    };

    // The item of the platform the program runs on.
    static StatusItem *create(QObject *parent);

    using QObject::QObject;
    virtual State state() const = 0;
    // What the item shows: the dot's colour and the tooltip.
    virtual void setStatus(IndicatorColor color, const QString &toolTip) = 0;
    // The menu of a right-click (shown, or exported to the host).
    virtual void setMenu(QMenu *menu) = 0;
    // Whether the item is to be there at all (it shows only while active).
    virtual void setVisible(bool visible) = 0;
    // Where the item was last clicked, as the host tells it (empty: not known).
    virtual QRect anchor() const = 0;
    // How often the item's look was brought to the host or the menu bar.
    virtual int looksSent() const { return 0; }

Q_SIGNALS:
    void stateChanged();
    // A click on the item, as Qt's item tells it.
    void activated(QSystemTrayIcon::ActivationReason reason);
};
