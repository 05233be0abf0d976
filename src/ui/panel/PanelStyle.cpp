// SPDX-License-Identifier: MIT
#include "ui/panel/PanelStyle.h"

#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>

namespace panel {

QColor green()
{
    return QColor(52, 199, 89);
}

QColor gray()
{
    return QColor(142, 142, 147);
}

QColor blue()
{
    return QColor(0, 122, 255);
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor dotColor(DotColor color)
{
    return color == DotColor::green ? green() : gray();
}

namespace {
QFont sized(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont bodyFont()
{
    return sized(13);
}

QFont captionFont()
{
    return sized(10);
}

QFont headlineFont()
{
    return withWeight(sized(13), QFont::DemiBold);
}

QFont title3Font()
{
    return sized(15);
}

QFont secondTitleFont(const QFont &base)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * 17.0 / 13.0);
    else
        font.setPixelSize(qRound(base.pixelSize() * 17.0 / 13.0));
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

void paintHoverAndFocus(QAbstractButton *button, QPainter &painter, bool hovered)
{
    if (button->isEnabled() && (hovered || button->isDown())) {
        QColor shade = button->palette().color(QPalette::Highlight);
        shade.setAlphaF(button->isDown() ? 0.22f : 0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(button->rect()), 4, 4);
    }
    if (button->hasFocus()) {
        QColor outline = button->palette().color(QPalette::Highlight);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(button->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void setButtonLabel(QAbstractButton *button, const QString &label)
{
    button->setText(label);
    button->setObjectName(label);
    button->setAccessibleName(label);
}

void setUpSymbolButton(QAbstractButton *button, const QString &label, const QString &symbol)
{
    setButtonLabel(button, label);
    button->setProperty(kSymbolProperty, symbol);
    button->setIcon(symbolIcon(symbol));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace panel
