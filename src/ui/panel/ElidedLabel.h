// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QLabel>

namespace panel {

// One line of text, elided at the end when the width is short, so a long name never
// widens the panel. text() is always the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &objectName, QWidget *parent = nullptr);
    void setTextIfChanged(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace panel
