// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The named symbols the views use ("server.rack", "chevron.down", ...). The name stays
// the identity of the icon; the picture comes from the desktop's icon theme, with a
// drawing of our own where the theme has nothing.
QIcon symbolIcon(const QString &name);
// A widget showing a symbol carries its name as object and accessible name.
inline constexpr const char *kSymbolProperty = "vireoSymbol";

// Our own drawing of a symbol, whatever the theme holds. Follows the palette's text
// colour; disabled mode is dimmed.
QIcon fallbackSymbolIcon(const QString &name);
// The symbol at size×size logical pixels in one colour (theme icons are tinted too), for
// symbols drawn in a colour of their own (the header's blue, the secondary grey).
QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// Every symbol name the product uses.
const QStringList &knownSymbolNames();
