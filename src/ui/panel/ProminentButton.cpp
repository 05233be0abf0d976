// SPDX-License-Identifier: MIT
#include "ui/panel/ProminentButton.h"

#include "ui/Symbols.h"

#include <QPainter>

namespace panel {

ProminentButton::ProminentButton(const QString &label, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setUpSymbolButton(this, label, symbol);
    setFont(withWeight(bodyFont(), QFont::Medium));
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {12 + 14 + 6 + metrics.horizontalAdvance(text()) + 12, qMax(14, metrics.height()) + 12};
}

QSize ProminentButton::minimumSizeHint() const { return {12 + 14 + 12, sizeHint().height()}; }

void ProminentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Active, QPalette::Highlight);
    QColor ink = palette().color(QPalette::Active, QPalette::HighlightedText);
    if (!isEnabled()) {
        fill.setAlphaF(0.35f);
        ink.setAlphaF(0.7f);
    } else if (isDown()) {
        fill = fill.darker(115);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(ink, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    }

    const QFontMetrics metrics(font());
    // A pixel of slack: the advance is rounded, eliding at the exact width may cut the last letter.
    const int textWidth = qMin(metrics.horizontalAdvance(text()) + 2, qMax(0, width() - 12 - 14 - 6 - 12));
    const int contentWidth = 14 + 6 + textWidth;
    const int left = (width() - contentWidth) / 2;
    painter.drawPixmap(QPoint(left, (height() - 14) / 2), symbolPixmap(m_symbol, 14, ink, devicePixelRatioF()));
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRect(left + 20, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, textWidth));
}

} // namespace panel
