// SPDX-License-Identifier: MIT
#include "shell/PanelWindow.h"

#include "core/Logging.h"

#include <QBackingStore>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kToolFlags = Qt::Tool | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kWindowFlags = Qt::Window;
// The bits flagsFor decides; the others are Qt's.
constexpr Qt::WindowFlags kDecidedFlags = Qt::WindowType_Mask | Qt::FramelessWindowHint;

// An anchor known only as the pointer's position stands for the icon under it: a tray
// slot is rarely more than this many pixels from its centre to its edge.
constexpr int kPointerSlotRadius = 16;

} // namespace

PanelWindow::PanelWindow(QObject *parent) : QObject(parent), m_window(std::make_unique<QWidget>(nullptr, kPopupFlags))
{
    m_window->setWindowTitle(QStringLiteral("VireoToolbar"));
    m_window->setObjectName(QStringLiteral("vireoPanel"));
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows the content's height (expanding a row grows it).
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_window->installEventFilter(this);
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::setContent(QWidget *content)
{
    content->setParent(m_window.get());
    m_window->layout()->addWidget(content);
}

bool PanelWindow::isShown() const { return m_window->isVisible(); }

std::chrono::milliseconds PanelWindow::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

bool PanelWindow::hiddenWithin(std::chrono::milliseconds span) const
{
    return m_hiddenAt && now() - *m_hiddenAt < span;
}

Qt::WindowFlags PanelWindow::flagsFor(Presentation presentation, const QString &platformName)
{
    if (presentation == Presentation::window)
        return kWindowFlags;
    // Qt 6.4 turns a parentless popup into a window the compositor places; later Qt
    // refuses a grabbing popup without a parent altogether.
    if (platformName.startsWith(QLatin1String("wayland")))
        return kToolFlags;
    return kPopupFlags;
}

void PanelWindow::show(Presentation presentation, const QRect &anchor)
{
    m_presentation = presentation;
    const Qt::WindowFlags wanted = flagsFor(presentation, QGuiApplication::platformName());
    if ((m_window->windowFlags() & kDecidedFlags) != wanted) {
        m_window->hide();
        m_window->setWindowFlags(wanted);
        qCDebug(lcTray) << "panel window flags" << wanted;
    }

    if (presentation == Presentation::window) {
        m_window->adjustSize();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_anchor = anchor;
    if (!m_anchor.isValid() || m_anchor.isEmpty())
        m_anchor = QRect(QCursor::pos(), QSize(1, 1));
    m_window->adjustSize();
    // Under Wayland the compositor places the window and may ignore this.
    place();
    m_window->show();
    if (wanted == kToolFlags) {
        // A tool window closes when it loses the focus, so it must have had it.
        m_window->raise();
        m_window->activateWindow();
    }
}

void PanelWindow::hide() { m_window->hide(); }

void PanelWindow::place()
{
    QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), m_window->size());
    m_window->setGeometry(geometryFor(m_anchor, m_window->size(), available));
}

QRect PanelWindow::geometryFor(const QRect &anchor, const QSize &size, const QRect &available)
{
    QRect r(QPoint(0, 0), size);
    r.moveLeft(anchor.center().x() - size.width() / 2);

    const int spaceBelow = available.bottom() - anchor.bottom();
    const int spaceAbove = anchor.top() - available.top();
    if (spaceBelow >= size.height() || spaceBelow >= spaceAbove)
        r.moveTop(anchor.bottom() + 1);
    else
        r.moveBottom(anchor.top() - 1);

    // Keep it on the screen; where it is larger than the screen, its top-left shows.
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - size.width())));
    r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - size.height())));
    return r;
}

QRect PanelWindow::trayHitArea(const QRect &anchor)
{
    if (anchor.width() > 2 && anchor.height() > 2)
        return anchor;
    const QPoint centre = anchor.center();
    return QRect(centre - QPoint(kPointerSlotRadius, kPointerSlotRadius),
                 QSize(2 * kPointerSlotRadius + 1, 2 * kPointerSlotRadius + 1));
}

bool PanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // An open popup holds the pointer: a click on the tray item comes here, and closes
        // the popup instead of reaching the item. A right click there still means the
        // item's menu, which opens once the popup is gone.
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint at = press->globalPosition().toPoint();
        if (press->button() == Qt::RightButton && (m_window->windowFlags() & kDecidedFlags) == kPopupFlags &&
            !m_window->rect().contains(m_window->mapFromGlobal(at)) && trayHitArea(m_anchor).contains(at)) {
            QTimer::singleShot(0, this, [this, at] { Q_EMIT trayContextClicked(at); });
        }
        break;
    }
    case QEvent::Hide:
        m_hiddenAt = now();
        // The window's pixels (a shared-memory image of its whole size on X11, about
        // 1 MiB) would stay for as long as the program runs; the panel is hidden nearly
        // all the time, so they go, and the next paint sizes the store to the window
        // again. Once the hide is done: the store may still be flushing.
        QTimer::singleShot(0, m_window.get(), [window = m_window.get()] {
            if (!window->isVisible())
                if (QBackingStore *store = window->backingStore())
                    store->resize(QSize(1, 1));
        });
        break;
    case QEvent::Resize:
        // Content that grows keeps the panel attached to its tray item.
        if (m_presentation != Presentation::window && m_window->isVisible())
            place();
        break;
    case QEvent::WindowDeactivate:
        // The tool window stands in for a popup: like one, it goes when the user
        // turns to something else.
        if (m_presentation != Presentation::window && (m_window->windowFlags() & kDecidedFlags) == kToolFlags)
            m_window->hide();
        break;
    case QEvent::Close:
        // Without a tray the window is the program's only face: closing it quits,
        // rather than leaving a program running that nobody can reach.
        if (m_presentation == Presentation::window)
            Q_EMIT closeRequested();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
