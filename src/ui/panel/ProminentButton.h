// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QAbstractButton>

namespace panel {

// The prominent bordered button: filled with the accent colour, symbol and text centred.
class ProminentButton : public QAbstractButton {
    Q_OBJECT
public:
    ProminentButton(const QString &label, const QString &symbol, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

} // namespace panel
