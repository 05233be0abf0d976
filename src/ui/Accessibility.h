// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QAbstractButton;

// What assistive technology (a screen reader, through AT-SPI or the macOS accessibility
// API) is told about our windows beyond what Qt's own widget interfaces say:
//  - the application lists its open popup windows (the panel) among its windows; Qt lists
//    only the other top-level windows, so a screen reader never found the open panel;
//  - a plain top-level widget (the panel, the settings window) is a window;
//  - a row button (panel::RowButton) is a button that can be pressed, and, where it opens
//    and closes, reports itself expandable and expanded or collapsed; of the widgets in
//    it, only its expand control is a child (the rest are the picture of its name);
//  - its expand control is a button that presses the row.
namespace accessibility {

// Installs the interfaces. Once the QApplication exists (its own widget interfaces are
// installed in its constructor, and ours are asked first).
void install();

// A widget in a row button with this property set to true is the row's expand control.
inline constexpr const char *kExpandControlProperty = "vireoExpandControl";
// A row button with this property (a bool) opens and closes, and is open when true.
inline constexpr const char *kExpandedProperty = "vireoExpanded";

// Words for a symbol ("server.rack" -> "Servers"), for a picture that stands on its own.
// Empty for a name it does not know.
QString symbolWords(const QString &symbol);

// Keys that press `button` while it is shown and enabled in the active window (empty
// sequences, such as Preferences where the platform has none, are left out). Labels carry
// no mnemonic marks, so they stay the texts they are; Alt with a letter of the label
// stands in for a mnemonic.
void addKeys(QAbstractButton *button, const QList<QKeySequence> &keys);

} // namespace accessibility
