// SPDX-License-Identifier: MIT
#include "ui/panel/StatusDot.h"

#include <QPainter>

namespace panel {

StatusDot::StatusDot(int diameter, const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedSize(diameter, diameter);
    setProperty("dotColor", QStringLiteral("gray"));
}

void StatusDot::setDotColor(DotColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    setProperty("dotColor", color == DotColor::green ? QStringLiteral("green") : QStringLiteral("gray"));
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor(m_color));
    painter.drawEllipse(QRectF(rect()));
}

} // namespace panel
