// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/PanelRowModels.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QAbstractButton;
class QPainter;

// The panel's colours and type. Sizes are logical pixels, one per point.

namespace panel {

QColor green();
QColor gray();
QColor blue();
QColor secondary(const QPalette &palette);
QColor dotColor(DotColor color);

QFont bodyFont();     // 13
QFont captionFont();  // 10
QFont headlineFont(); // 13, semibold
QFont title3Font();   // 15
// The platform's second title (17 points next to 13-point body text), semibold, drawn
// relative to `base`: the one title style of the settings window and the server editor.
QFont secondTitleFont(const QFont &base);
QFont withWeight(QFont font, QFont::Weight weight);

// The hover shade and the focus outline every panel button paints under its content.
void paintHoverAndFocus(QAbstractButton *button, QPainter &painter, bool hovered);

// A labelled button's text; its object and accessible names follow the label.
void setButtonLabel(QAbstractButton *button, const QString &label);
// A full-width button of one line: label, symbol and size policy.
void setUpSymbolButton(QAbstractButton *button, const QString &label, const QString &symbol);

} // namespace panel
