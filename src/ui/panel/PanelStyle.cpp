// SPDX-License-Identifier: MIT
#include "ui/panel/PanelStyle.h"

#include "ui/Symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace panel {

QColor green() { return QColor(52, 199, 89); }

QColor gray() { return QColor(142, 142, 147); }

QColor blue() { return QColor(0, 122, 255); }

double relativeLuminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &foreground, const QColor &background)
{
    const QColor fg = foreground.toRgb();
    const QColor bg = background.toRgb();
    const double a = fg.alphaF();
    return QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                            float(fg.blueF() * a + bg.blueF() * (1 - a)));
}

QColor readableOn(const QColor &color, const QList<QColor> &backgrounds, double minimum)
{
    if (backgrounds.isEmpty())
        return color;
    const auto enough = [&](const QColor &candidate) {
        for (const QColor &background : backgrounds) {
            if (contrastRatio(over(candidate, background), background) < minimum)
                return false;
        }
        return true;
    };
    if (enough(color))
        return color;
    // Darker on light grounds, lighter on dark ones, the hue kept and the colour moved by
    // as little as it takes: its value first, then (lightening a saturated colour past
    // full value) its saturation.
    double ground = 0;
    for (const QColor &background : backgrounds)
        ground += relativeLuminance(background);
    const bool darken = ground / double(backgrounds.size()) > 0.18;
    float hue = 0, saturation = 0, value = 0;
    over(color, backgrounds.first()).toHsv().getHsvF(&hue, &saturation, &value);
    for (int step = 0; step < 200; ++step) {
        if (darken)
            value = std::max(0.0f, value - 0.01f);
        else if (value < 1.0f)
            value = std::min(1.0f, value + 0.01f);
        else
            saturation = std::max(0.0f, saturation - 0.01f);
        const QColor candidate = QColor::fromHsvF(std::max(hue, 0.0f), saturation, value).toRgb();
        if (enough(candidate))
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor secondary(const QPalette &palette)
{
    // Secondary texts and glyphs sit on the window and on the scrolled content's base. The
    // placeholder colour is often the text colour half transparent: made opaque over the
    // window first, so thin glyphs are not thinned out once more.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    return readableOn(over(palette.color(QPalette::Active, QPalette::PlaceholderText), window),
                      {window, palette.color(QPalette::Active, QPalette::Base)}, kTextContrast);
}

QColor destructive(const QPalette &palette)
{
    // Styles shade a button's face around its colour and lift dark faces further (Fusion
    // paints a dark face up to about 40 % lighter).
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    return readableOn(QColor(0xd7, 0x26, 0x1e), {face.darker(106), face, face.lighter(142)}, kTextContrast);
}

QColor dotColor(DotColor color) { return color == DotColor::green ? green() : gray(); }

namespace {
QFont sized(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont bodyFont() { return sized(13); }

QFont captionFont() { return sized(10); }

QFont headlineFont() { return withWeight(sized(13), QFont::DemiBold); }

QFont title3Font() { return sized(15); }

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
