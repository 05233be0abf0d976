// SPDX-License-Identifier: MIT
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QtMath>

#include <cmath>
#include <numbers>

namespace {

// Theme names tried in order for each symbol (freedesktop icon naming first).
const QHash<QString, QStringList> &themeNames()
{
    static const QHash<QString, QStringList> names{
        {QStringLiteral("server.rack"), {QStringLiteral("network-server"), QStringLiteral("server-database")}},
        {QStringLiteral("chevron.down"), {QStringLiteral("pan-down-symbolic"), QStringLiteral("go-down")}},
        {QStringLiteral("chevron.right"), {QStringLiteral("pan-end-symbolic"), QStringLiteral("go-next")}},
        {QStringLiteral("play.fill"), {QStringLiteral("media-playback-start")}},
        {QStringLiteral("stop.fill"), {QStringLiteral("media-playback-stop")}},
        {QStringLiteral("arrow.clockwise"), {QStringLiteral("view-refresh")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("terminal"), {QStringLiteral("utilities-terminal"), QStringLiteral("terminal")}},
        {QStringLiteral("envelope"), {QStringLiteral("mail-unread"), QStringLiteral("internet-mail")}},
        {QStringLiteral("desktopcomputer"), {QStringLiteral("computer"), QStringLiteral("video-display")}},
        {QStringLiteral("plus.circle.fill"), {QStringLiteral("list-add")}},
        {QStringLiteral("macwindow"), {QStringLiteral("window-new"), QStringLiteral("preferences-system-windows")}},
        {QStringLiteral("gearshape"), {QStringLiteral("preferences-system"), QStringLiteral("emblem-system")}},
        {QStringLiteral("xmark"), {QStringLiteral("application-exit"), QStringLiteral("window-close")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("power"), {QStringLiteral("system-shutdown")}},
        {QStringLiteral("pause.circle"), {QStringLiteral("media-playback-pause")}},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         {QStringLiteral("emblem-synchronizing"), QStringLiteral("system-reboot")}},
    };
    return names;
}

QPointF onCircle(QPointF centre, qreal radius, qreal degrees)
{
    const qreal rad = degrees * std::numbers::pi / 180.0;
    // Screen y grows downwards; angles count counter-clockwise as in QPainter::drawArc.
    return {centre.x() + radius * std::cos(rad), centre.y() - radius * std::sin(rad)};
}

void arrowHead(QPainter &p, QPointF tip, qreal directionDegrees)
{
    const QPointF a = onCircle(tip, 4.0, directionDegrees + 150.0);
    const QPointF b = onCircle(tip, 4.0, directionDegrees - 150.0);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(a);
    head.lineTo(b);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

void arc(QPainter &p, QPointF centre, qreal radius, qreal startDegrees, qreal spanDegrees)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawArc(box, qRound(startDegrees * 16), qRound(spanDegrees * 16));
}

// Draws a symbol into a 24×24 unit box.
void drawSymbol(QPainter &p, const QString &name, const QColor &color)
{
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    if (name == QLatin1String("server.rack")) {
        for (qreal y : {3.0, 9.5, 16.0}) {
            p.drawRoundedRect(QRectF(3, y, 18, 5), 1.5, 1.5);
            p.setBrush(color);
            p.drawEllipse(QPointF(17, y + 2.5), 0.8, 0.8);
            p.setBrush(Qt::NoBrush);
        }
    } else if (name == QLatin1String("chevron.down")) {
        p.drawPolyline(QPolygonF{{6, 9}, {12, 15}, {18, 9}});
    } else if (name == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF{{9, 6}, {15, 12}, {9, 18}});
    } else if (name == QLatin1String("play.fill")) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF{{7, 4}, {20, 12}, {7, 20}});
    } else if (name == QLatin1String("stop.fill")) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
    } else if (name == QLatin1String("pause.circle")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(10, 8), QPointF(10, 16));
        p.drawLine(QPointF(14, 8), QPointF(14, 16));
    } else if (name == QLatin1String("arrow.clockwise")) {
        const QPointF c(12, 13);
        arc(p, c, 7.5, 80, -290);
        arrowHead(p, onCircle(c, 7.5, 80), 0);
    } else if (name == QLatin1String("arrow.triangle.2.circlepath")) {
        const QPointF c(12, 12);
        arc(p, c, 8, 160, -130);
        arrowHead(p, onCircle(c, 8, 30), -60);
        arc(p, c, 8, -20, -130);
        arrowHead(p, onCircle(c, 8, 210), 120);
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        p.drawPolygon(QPolygonF{{12, 3}, {22, 20}, {2, 20}});
        p.drawLine(QPointF(12, 9), QPointF(12, 13.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17), 0.6, 0.6);
    } else if (name == QLatin1String("terminal")) {
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.drawPolyline(QPolygonF{{6, 9}, {9, 12}, {6, 15}});
        p.drawLine(QPointF(11, 15), QPointF(16, 15));
    } else if (name == QLatin1String("envelope")) {
        p.drawRect(QRectF(2, 5, 20, 14));
        p.drawPolyline(QPolygonF{{2, 6}, {12, 13}, {22, 6}});
    } else if (name == QLatin1String("desktopcomputer")) {
        p.drawRoundedRect(QRectF(2, 3, 20, 13), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
    } else if (name == QLatin1String("plus.circle.fill")) {
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath cross;
        cross.addRect(QRectF(11, 6, 2, 12));
        cross.addRect(QRectF(6, 11, 12, 2));
        cross.setFillRule(Qt::WindingFill);
        p.fillPath(disc.subtracted(cross.simplified()), color);
    } else if (name == QLatin1String("macwindow")) {
        p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        p.drawLine(QPointF(2, 9), QPointF(22, 9));
        p.setBrush(color);
        for (qreal x : {5.0, 7.5, 10.0})
            p.drawEllipse(QPointF(x, 6.5), 0.5, 0.5);
    } else if (name == QLatin1String("gearshape")) {
        const QPointF c(12, 12);
        p.drawEllipse(c, 6, 6);
        p.drawEllipse(c, 2.5, 2.5);
        for (int i = 0; i < 8; ++i)
            p.drawLine(onCircle(c, 7, i * 45.0), onCircle(c, 10, i * 45.0));
    } else if (name == QLatin1String("xmark")) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    } else if (name == QLatin1String("power")) {
        arc(p, QPointF(12, 13), 8, 120, 300);
        p.drawLine(QPointF(12, 3), QPointF(12, 11));
    } else {
        // An unknown name still shows something: a circled question mark.
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QFont font = p.font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, QStringLiteral("?"));
    }
}

void paintSymbol(QPainter &p, const QString &name, const QRectF &rect, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    p.translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
    p.scale(side / 24.0, side / 24.0);
    drawSymbol(p, name, color);
    p.restore();
}

class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled) {
            color = palette.color(QPalette::Disabled, QPalette::WindowText);
            color.setAlphaF(color.alphaF() * 0.6f);
        }
        paintSymbol(*painter, m_name, rect, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_name); }
    QString key() const override { return QStringLiteral("VireoSymbol"); }

private:
    QString m_name;
};

QHash<QString, QIcon> *iconCache()
{
    // Emptied when the application object goes, so no icon outlives the GUI.
    static QHash<QString, QIcon> *cache = [] {
        static QHash<QString, QIcon> storage;
        qAddPostRoutine([] { storage.clear(); });
        return &storage;
    }();
    return cache;
}

QString themeNameFor(const QString &name)
{
    for (const QString &candidate : themeNames().value(name)) {
        if (QIcon::hasThemeIcon(candidate))
            return candidate;
    }
    return {};
}

} // namespace

QIcon fallbackSymbolIcon(const QString &name) { return QIcon(new SymbolIconEngine(name)); }

QIcon symbolIcon(const QString &name)
{
    QHash<QString, QIcon> *cache = iconCache();
    auto it = cache->constFind(name);
    if (it != cache->constEnd())
        return *it;
    const QString themeName = themeNameFor(name);
    QIcon icon = themeName.isEmpty() ? fallbackSymbolIcon(name) : QIcon::fromTheme(themeName);
    cache->insert(name, icon);
    return icon;
}

QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QSize device(qCeil(size * devicePixelRatio), qCeil(size * devicePixelRatio));
    QPixmap pm(device);
    pm.fill(Qt::transparent);
    {
        QPainter painter(&pm);
        const QString themeName = themeNameFor(name);
        if (themeName.isEmpty()) {
            paintSymbol(painter, name, QRectF(QPointF(0, 0), QSizeF(device)), color);
        } else {
            // Theme icons are tinted to the one colour asked for, as monochrome symbols are.
            painter.drawPixmap(0, 0, QIcon::fromTheme(themeName).pixmap(device));
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pm.rect(), color);
        }
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

const QStringList &knownSymbolNames()
{
    static const QStringList names = [] {
        QStringList list = themeNames().keys();
        list.sort();
        return list;
    }();
    return names;
}
