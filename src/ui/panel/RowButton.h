// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/HoverButton.h"
#include "ui/panel/PanelStyle.h"

class QHBoxLayout;

namespace panel {

// A button whose content is a row of child widgets; the whole rectangle takes clicks.
class RowButton : public HoverButton {
    Q_OBJECT
public:
    explicit RowButton(const QString &objectName, QWidget *parent = nullptr);
    // Children added to the row let mouse events through to the button.
    void addToRow(QWidget *child, int stretch = 0, Qt::Alignment alignment = {});
    QHBoxLayout *row() const { return m_row; }
    // A row that opens and closes: `control` (added to the row) is its expand control for
    // assistive technology, which is told of every change of `expanded`.
    void setExpandControl(QWidget *control);
    void setExpanded(bool expanded);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};

} // namespace panel
