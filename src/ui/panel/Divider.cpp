// SPDX-License-Identifier: MIT
#include "ui/panel/Divider.h"

#include <QPainter>
#include <QVBoxLayout>

namespace panel {

Divider::Divider(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    painter.fillRect(rect(), line);
}

QWidget *paddedDivider(const QString &objectName, int padding, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->setSpacing(0);
    layout->addWidget(new Divider(objectName + QStringLiteral("Line"), box));
    return box;
}

} // namespace panel
