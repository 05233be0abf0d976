// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelStyle.h"

#include <QColor>
#include <QLabel>

namespace panel {

// A symbol on its own. Object name and the symbol property carry the symbol; the accessible
// name is the symbol in words.
class SymbolLabel : public QLabel {
    Q_OBJECT
public:
    SymbolLabel(QSize box, int symbolSize, QColor color, QWidget *parent = nullptr);
    void setSymbol(const QString &name);
    QString symbol() const { return m_symbol; }

private:
    void render();
    QString m_symbol;
    int m_symbolSize;
    QColor m_color;
};

} // namespace panel
