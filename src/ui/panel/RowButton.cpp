// SPDX-License-Identifier: MIT
#include "ui/panel/RowButton.h"

#include "ui/Accessibility.h"

#include <QAccessible>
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

void RowButton::setExpandControl(QWidget *control)
{
    control->setProperty(accessibility::kExpandControlProperty, true);
}

void RowButton::setExpanded(bool expanded)
{
    const QVariant before = property(accessibility::kExpandedProperty);
    if (before.isValid() && before.toBool() == expanded)
        return;
    setProperty(accessibility::kExpandedProperty, expanded);
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    if (!before.isValid())
        changed.expandable = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QSize RowButton::sizeHint() const { return m_row->sizeHint(); }

QSize RowButton::minimumSizeHint() const { return m_row->minimumSize(); }

void RowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHoverAndFocus(this, painter, underMouse());
}

} // namespace panel
