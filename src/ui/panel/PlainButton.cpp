// SPDX-License-Identifier: MIT
#include "ui/panel/PlainButton.h"

#include <QPainter>

namespace panel {

namespace {
constexpr int kPlainIconSize = 14;
constexpr int kPlainGap = 6;
constexpr int kPlainSide = 4;
constexpr int kPlainVertical = 5;
} // namespace

PlainButton::PlainButton(const QString &label, const QString &symbol, QWidget *parent) : HoverButton(parent)
{
    setUpSymbolButton(this, label, symbol);
    setFont(bodyFont());
    setAttribute(Qt::WA_Hover);
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = qMax(kPlainIconSize, metrics.height()) + 2 * kPlainVertical;
    return {kPlainSide + kPlainIconSize + kPlainGap + metrics.horizontalAdvance(text()) + kPlainSide, height};
}

QSize PlainButton::minimumSizeHint() const
{
    return {kPlainSide + kPlainIconSize + kPlainGap + kPlainSide, sizeHint().height()};
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverAndFocus(this, painter, underMouse());

    const QRect area = rect();
    const QRect iconRect(kPlainSide, (area.height() - kPlainIconSize) / 2, kPlainIconSize, kPlainIconSize);
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);

    const int textLeft = iconRect.right() + 1 + kPlainGap;
    const QRect textRect(textLeft, 0, qMax(0, area.width() - textLeft - kPlainSide), area.height());
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace panel
