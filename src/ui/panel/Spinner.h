// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QWidget>

class QTimer;

namespace panel {

// An indeterminate spinner at the small control size; it animates only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

} // namespace panel
