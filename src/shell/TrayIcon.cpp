// SPDX-License-Identifier: MIT
#include "shell/TrayIcon.h"

#include "shell/NativeTrayWatch.h"
#include "shell/StatusItem.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The class of the window Qt docks into an XEmbed tray for a QSystemTrayIcon. The tray host
// sizes it to the item's slot.
constexpr const char *kTrayWindowClass = "QSystemTrayIconSys";

bool isTrayWindow(QObject *object)
{
    return object->isWidgetType() && static_cast<QWidget *>(object)->isWindow() &&
           std::strcmp(object->metaObject()->className(), kTrayWindowClass) == 0;
}

} // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    // The filter on the application sees every event of the program; it looks at two
    // cases only: the theme changed (the symbol's ink follows it), and Qt's window for the
    // item was resized by the tray host (a window of our own, so nothing is asked of X).
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    m_item = new QSystemTrayIcon(this);
    m_status = StatusItem::create(this);
    connect(m_status, &StatusItem::stateChanged, this, &TrayIcon::showItems);
    // A click on either item is a click on the tray item: those who listen to Qt's item
    // hear both.
    connect(m_status, &StatusItem::activated, m_item, &QSystemTrayIcon::activated);
}

void TrayIcon::show()
{
    m_shown = true;
    showItems();
}

void TrayIcon::showItems()
{
    if (!m_shown)
        return;
    switch (m_status->state()) {
    case StatusItem::State::active:
        m_item->hide();
        m_status->setVisible(true);
        break;
    case StatusItem::State::inactive:
        m_status->setVisible(false);
        if (!m_item->isVisible())
            m_item->show();
        break;
    }
}

void TrayIcon::setContextMenu(QMenu *menu)
{
    m_item->setContextMenu(menu);
    m_status->setMenu(menu);
}

TrayIcon::~TrayIcon()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
        if (watched == QCoreApplication::instance() && m_told) {
            m_status->setStatus(m_color, m_summary);
            redraw();
        }
        break;
    case QEvent::Paint:
        // Before Qt paints the label: the window's corner still shows the tray's own
        // background, which the symbol's ink is chosen for.
        if (isTrayWindow(watched))
            readBackground(static_cast<QWidget *>(watched));
        break;
    case QEvent::Resize:
        if (isTrayWindow(watched)) {
            m_slotFromWindow = true;
            takeSlot(static_cast<QResizeEvent *>(event)->size());
        }
        break;
    default:
        break;
    }
    return false;
}

void TrayIcon::showStatus(IndicatorColor color, const QString &summary)
{
    m_told = true;
    m_color = color;
    if (summary != m_summary) {
        m_summary = summary;
        m_item->setToolTip(summary);
    }
    m_status->setStatus(color, summary);
    redraw();
}

void TrayIcon::slotMayHaveChanged()
{
    if (!m_slotFromWindow)
        askGeometry();
}

QRect TrayIcon::anchor()
{
    // Where the host told the click was: a StatusNotifier host gives no geometry.
    if (m_status->state() == StatusItem::State::active)
        return m_status->anchor();
    return askGeometry();
}

QRect TrayIcon::askGeometry()
{
    ++m_geometryQuestions;
    const QRect geometry = m_item->geometry();
    // Qt's tray window tells its size on its own; the question was for the position.
    if (!m_slotFromWindow && geometry.isValid() && !geometry.isEmpty())
        takeSlot(geometry.size());
    return geometry;
}

void TrayIcon::takeSlot(QSize size)
{
    // A slot that is not known (the item not docked) keeps what is drawn.
    if (!size.isValid() || size.isEmpty() || size == m_slot)
        return;
    m_slot = size;
    if (m_told)
        redraw();
}

void TrayIcon::readBackground(QWidget *trayWindow)
{
    ++m_backgroundQuestions;
    const std::optional<QColor> background = NativeTrayWatch::backgroundBehind(trayWindow->windowHandle());
    if (!background || *background == m_trayBackground)
        return;
    m_trayBackground = *background;
    if (m_told)
        redraw();
}

QColor TrayIcon::glyphColorOn(const QColor &background)
{
    return background.lightnessF() < 0.5 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}

void TrayIcon::redraw()
{
    // On the XEmbed tray whose background was read, for that background; elsewhere for
    // the theme's.
    const bool onTray = m_trayBackground.isValid() && m_status->state() != StatusItem::State::active;
    const QColor glyph = onTray ? glyphColorOn(m_trayBackground) : glyphColorFor(QGuiApplication::palette());
    if (m_drawn && m_color == m_shownColor && glyph == m_shownGlyph && m_slot == m_shownSlot)
        return;
    m_drawn = true;
    m_shownColor = m_color;
    m_shownGlyph = glyph;
    m_shownSlot = m_slot;
    ++m_iconsDrawn;
    m_item->setIcon(labelIcon(m_color, glyph, m_slot));
}

// --- drawing --------------------------------------------------------------------------

QColor TrayIcon::glyphColorFor(const QPalette &palette)
{
    // The desktop's panel is not ours to ask; the theme's window colour is what the tray
    // is drawn on in every desktop theme we know (and what a dark theme makes dark).
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    if (std::abs(text.lightnessF() - window.lightnessF()) >= 0.4)
        return text;
    return window.lightnessF() < 0.5 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}

namespace {
QColor glyphOrDefault(const QColor &glyph)
{
    return glyph.isValid() ? glyph : TrayIcon::glyphColorFor(QGuiApplication::palette());
}

// The row: symbol, gap, dot, at `scale` pixels per point, from `origin`.
void paintRow(QPainter &p, IndicatorColor color, qreal scale, QPointF origin, const QColor &glyph)
{
    constexpr int symbolSize = TrayIcon::kSymbolSize;
    constexpr int dotSize = TrayIcon::kDotSize;
    const int symbolPixels = qRound(symbolSize * scale);
    const QPixmap symbol = symbolPixmap(QStringLiteral("server.rack"), symbolPixels, glyph);
    p.drawPixmap(QRectF(origin, QSizeF(symbolSize * scale, symbolSize * scale)), symbol, QRectF(symbol.rect()));

    const qreal dotLeft = (symbolSize + TrayIcon::kLabelSpacing) * scale;
    const qreal dotTop = (TrayIcon::kLabelHeight - dotSize) / 2.0 * scale;
    p.setPen(Qt::NoPen);
    p.setBrush(indicatorQColor(color));
    p.drawEllipse(QRectF(origin + QPointF(dotLeft, dotTop), QSizeF(dotSize * scale, dotSize * scale)));
}
} // namespace

QImage TrayIcon::renderLabel(IndicatorColor color, qreal scale, QColor glyph)
{
    const QSize size(int(std::ceil(kLabelWidth * scale)), int(std::ceil(kLabelHeight * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintRow(p, color, scale, QPointF(0, 0), glyphOrDefault(glyph));
    p.end();
    return image;
}

QImage TrayIcon::renderLabelForSlot(IndicatorColor color, QSize slot, QColor glyph)
{
    QImage image(slot, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (slot.isEmpty())
        return image;
    const QColor ink = glyphOrDefault(glyph);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int height = slot.height();
    const qreal scale = height / qreal(kLabelHeight);
    if (slot.width() * kLabelHeight >= height * kLabelWidth) {
        paintRow(p, color, scale, QPointF((slot.width() - kLabelWidth * scale) / 2.0, 0), ink);
        return image;
    }

    // A square slot: the row would be shrunk to its width. The symbol takes the slot, the
    // dot sits on its right edge, on the middle line as in the row, at the size it has there.
    const int side = std::min(slot.width(), height);
    const QRect symbolRect((slot.width() - side) / 2, (height - side) / 2, side, side);
    p.drawPixmap(symbolRect, symbolPixmap(QStringLiteral("server.rack"), side, ink));
    // Relative to the symbol's square: a tall slot (an X11 tray gives 22x30) has no more
    // room across than a square one.
    const int dot = qRound(kDotSize * side / qreal(kLabelHeight));
    const qreal ring = std::max(1.0, side / qreal(kLabelHeight));
    const QRectF dotRect(symbolRect.right() + 1 - dot, symbolRect.top() + (side - dot) / 2.0, dot, dot);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(dotRect.adjusted(-ring, -ring, ring, ring));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(indicatorQColor(color));
    p.drawEllipse(dotRect);
    p.end();
    return image;
}

QColor TrayIcon::haloFor(const QColor &glyph)
{
    return glyph.lightnessF() < 0.5 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}

QImage TrayIcon::renderGlyph(QSize size, const QColor &glyph, const QColor &halo)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int side = std::min(size.width(), size.height());
    if (side <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect box((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    if (halo.isValid()) {
        // The symbol in the rim's colour, shifted round a circle of one pixel per 16, then
        // composited into one layer so the rim's own alpha is not stacked up.
        QImage rim(size, QImage::Format_ARGB32_Premultiplied);
        rim.fill(Qt::transparent);
        {
            QPainter r(&rim);
            const QPixmap shape = symbolPixmap(QStringLiteral("server.rack"), side, Qt::black);
            const int reach = std::max(1, side / 16);
            for (int dx = -reach; dx <= reach; ++dx)
                for (int dy = -reach; dy <= reach; ++dy)
                    if (dx * dx + dy * dy <= reach * reach + 1)
                        r.drawPixmap(box.translated(dx, dy), shape);
            r.setCompositionMode(QPainter::CompositionMode_SourceIn);
            r.fillRect(rim.rect(), halo);
        }
        p.drawImage(0, 0, rim);
    }
    p.drawPixmap(box, symbolPixmap(QStringLiteral("server.rack"), side, glyphOrDefault(glyph)));
    p.end();
    return image;
}

QImage TrayIcon::renderDot(QSize size, IndicatorColor color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int side = std::min(size.width(), size.height());
    if (side <= 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(indicatorQColor(color));
    // A clear edge of a sixteenth keeps the shrunk dot apart from the symbol under it.
    const qreal edge = std::max(1.0, side / 16.0);
    p.drawEllipse(QRectF((size.width() - side) / 2.0 + edge, (size.height() - side) / 2.0 + edge, side - 2 * edge,
                         side - 2 * edge));
    p.end();
    return image;
}

QList<QSize> TrayIcon::labelSizes()
{
    // Trays ask for square slots from 16 to 48 pixels; the row's own shape is for trays
    // that give an item the width it asks for.
    return {QSize(16, 16),
            QSize(22, 22),
            QSize(24, 24),
            QSize(32, 32),
            QSize(48, 48),
            QSize(kLabelWidth, kLabelHeight),
            QSize(2 * kLabelWidth, 2 * kLabelHeight)};
}

QIcon TrayIcon::labelIcon(IndicatorColor color, QColor glyph, QSize slot)
{
    // One pixmap per size, each drawn for its size: an icon scaled into a slot of another
    // shape shrinks the dot to a speck.
    QIcon icon;
    QList<QSize> sizes = labelSizes();
    if (slot.isValid() && !slot.isEmpty() && !sizes.contains(slot))
        sizes.append(slot);
    for (const QSize &size : sizes)
        icon.addPixmap(QPixmap::fromImage(renderLabelForSlot(color, size, glyph)));
    return icon;
}
