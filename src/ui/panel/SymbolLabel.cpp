// SPDX-License-Identifier: MIT
#include "ui/panel/SymbolLabel.h"

#include "ui/Accessibility.h"
#include "ui/Symbols.h"

namespace panel {

SymbolLabel::SymbolLabel(QSize box, int symbolSize, QColor color, QWidget *parent)
    : QLabel(parent), m_symbolSize(symbolSize), m_color(color)
{
    setFixedSize(box);
    setAlignment(Qt::AlignCenter);
}

void SymbolLabel::setSymbol(const QString &name)
{
    if (name == m_symbol)
        return;
    m_symbol = name;
    setObjectName(name);
    setAccessibleName(accessibility::symbolWords(name));
    setProperty(kSymbolProperty, name);
    render();
}

void SymbolLabel::render()
{
    if (m_symbol.isEmpty()) {
        clear();
        return;
    }
    setPixmap(symbolPixmap(m_symbol, m_symbolSize, m_color, devicePixelRatioF()));
}

} // namespace panel
