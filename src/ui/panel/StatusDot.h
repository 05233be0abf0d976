// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QWidget>

namespace panel {

// A filled circle; its colour is also readable as the property "dotColor" ("green"/"gray").
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(int diameter, const QString &objectName, QWidget *parent = nullptr);
    void setDotColor(DotColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DotColor m_color = DotColor::gray;
};

} // namespace panel
