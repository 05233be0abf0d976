// SPDX-License-Identifier: MIT
#include "ui/panel/HoverButton.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QWidget>

namespace panel {

void followPointer(QWidget *root, const QPoint &global)
{
    QWidget *under = QApplication::widgetAt(global);
    const auto follow = [under](QWidget *w) {
        const bool hovered = under && (w == under || w->isAncestorOf(under));
        if (w->testAttribute(Qt::WA_UnderMouse) == hovered)
            return;
        w->setAttribute(Qt::WA_UnderMouse, hovered);
        w->update();
    };
    follow(root);
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (QWidget *w : children)
        follow(w);
}

void followPointer(QWidget *root) { followPointer(root, QCursor::pos()); }

void HoverButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The first move after the content moved may jump straight past a widget that was
    // made hovered for the pointer standing still; Qt never tells that one it was left.
    followPointer(window(), event->globalPosition().toPoint());
    update();
}

void HoverButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

} // namespace panel
