// SPDX-License-Identifier: MIT
#include "ui/panel/RowBoundary.h"

#include <QEvent>
#include <QLayout>

namespace panel {

RowBoundary::RowBoundary(QWidget *parent) : QWidget(parent), m_body(new QWidget(this)) {}

QSize RowBoundary::sizeHint() const { return m_body->sizeHint(); }

QSize RowBoundary::minimumSizeHint() const { return m_body->minimumSizeHint(); }

bool RowBoundary::hasHeightForWidth() const { return m_body->hasHeightForWidth(); }

int RowBoundary::heightForWidth(int width) const { return m_body->heightForWidth(width); }

RowBoundary::Placement RowBoundary::placement() const
{
    return {sizeHint().height(), minimumSizeHint(), hasHeightForWidth()};
}

void RowBoundary::layOutNow(std::initializer_list<QWidget *> parts)
{
    for (QWidget *part : parts) {
        if (part->layout())
            part->layout()->activate();
    }
    if (m_body->layout())
        m_body->layout()->activate();
    if (m_told.height >= 0)
        tellIfChanged();
}

void RowBoundary::tellIfChanged()
{
    const Placement now = placement();
    if (now != m_told) {
        m_told = now;
        updateGeometry();
    }
}

bool RowBoundary::event(QEvent *event)
{
    // The body asks for a new geometry after its layout placed its content again (or when
    // it was shown or its hints changed while it was hidden): with no layout here, Qt posts
    // that request to this widget. The body is already laid out within its rectangle.
    if (event->type() == QEvent::LayoutRequest) {
        tellIfChanged();
        return true;
    }
    // The first show measures the row afresh in every layout above it (Qt lays them out
    // at once): that is what the column knows, and the request the body posts while it is
    // shown changes nothing. A later show follows what changed while the row was hidden.
    if (event->type() == QEvent::Show) {
        if (m_told.height < 0)
            m_told = placement();
        else
            tellIfChanged();
    }
    return QWidget::event(event);
}

void RowBoundary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_body->setGeometry(rect());
}

} // namespace panel
