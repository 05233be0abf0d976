// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QWidget>

namespace panel {

// A horizontal hairline across the full width.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(const QString &objectName, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A divider with padding above and below.
QWidget *paddedDivider(const QString &objectName, int padding, QWidget *parent);

} // namespace panel
