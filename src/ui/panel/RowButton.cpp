// SPDX-License-Identifier: MIT
#include "ui/panel/RowButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace panel {

RowButton::RowButton(const QString &objectName, QWidget *parent) : HoverButton(parent)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
}

void RowButton::addToRow(QWidget *child, int stretch, Qt::Alignment alignment)
{
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(child, stretch, alignment);
}

QSize RowButton::sizeHint() const
{
    return m_row->sizeHint();
}

QSize RowButton::minimumSizeHint() const
{
    return m_row->minimumSize();
}

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverAndFocus(this, painter, underMouse());
}

} // namespace panel
