// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/HoverButton.h"
#include "ui/panel/PanelStyle.h"

namespace panel {

// The plain button of the action areas and the footer: symbol then text, leading aligned,
// stretched to the full width, 5 above and below. No bezel; dimmed when disabled.
class PlainButton : public HoverButton {
    Q_OBJECT
public:
    PlainButton(const QString &label, const QString &symbol, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace panel
