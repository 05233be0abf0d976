// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QWidget;

// The window the panel shows in, and where it goes: a popup dropping from the tray item,
// a frameless tool window under Wayland, or an ordinary window on a desktop without a
// tray. It places the popup beside its tray item, keeps it there while the content
// grows, and says when the popup was closed by a click that was meant for the tray item.
class PanelWindow : public QObject {
    Q_OBJECT
public:
    // Where the panel lives: waiting to see whether a tray comes, dropping from the tray
    // item, or shown as an ordinary window on a desktop without a tray.
    enum class Presentation { pending, tray, window };

    explicit PanelWindow(QObject *parent = nullptr);
    ~PanelWindow() override;

    // The window; the content is laid out in it at its own size.
    QWidget *window() const { return m_window.get(); }
    void setContent(QWidget *content);

    bool isShown() const;
    // Shows the window for the presentation. anchor: the tray item's rectangle on the
    // screen, for a panel that drops from it (an invalid one: the pointer's position).
    void show(Presentation presentation, const QRect &anchor);
    void hide();
    // Whether the panel went less than `ms` ago (a click on the tray item that closed the
    // popup reaches the item right after, and must not open it again).
    bool hiddenWithin(qint64 ms) const;

    // The window flags for a presentation on a platform (QGuiApplication's platformName()).
    // Dropping from the tray it is a popup; under Wayland, where a program may neither place
    // a window nor grab the pointer without a parent, a frameless tool window that closes
    // when it loses the focus; without a tray an ordinary window.
    static Qt::WindowFlags flagsFor(Presentation presentation, const QString &platformName);
    // Where a panel of `size` goes for a tray item at `anchor`: below it (above it when
    // the item sits at the bottom), centred on it, kept inside `available`.
    static QRect geometryFor(const QRect &anchor, const QSize &size, const QRect &available);
    // The rectangle a click counts as on the tray item, for a popup placed from `anchor`.
    static QRect trayHitArea(const QRect &anchor);

Q_SIGNALS:
    // A right click outside the open popup, on its tray item: the popup closed, and the
    // tray item's own menu is what the click asked for.
    void trayContextClicked(const QPoint &globalPos);
    // The user closed the ordinary window.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    std::unique_ptr<QWidget> m_window;
    Presentation m_presentation = Presentation::pending;
    QRect m_anchor;
    QElapsedTimer m_hiddenAt;
};
