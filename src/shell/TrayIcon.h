// SPDX-License-Identifier: MIT
#pragma once

#include "app/StatusIndicator.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class StatusItem;

// The tray item and its label: the "server.rack" symbol and the coloured dot, drawn for
// the slot the tray gives it, with the summary as its tooltip. Two items stand behind it:
// the platform's own (StatusItem: a StatusNotifier item of ours while a watcher is on the
// session bus, the menu bar's item on macOS) and Qt's QSystemTrayIcon (an XEmbed tray);
// one of them is shown at a time. It is told what to show as
// often as anything changes and draws again only when what it shows changed: the colour,
// the symbol's ink (the theme), or the size of its slot.
//
// The slot's size is never asked for on a redraw: on X11 the tray host resizes Qt's window
// for the item, and that window's resize tells it; where there is no such window (a
// StatusNotifier host, which gives no geometry at all, or the macOS menu bar) it is asked
// when the tray host appears or changes (slotMayHaveChanged) and when the panel drops from
// the item (anchor), and kept in between.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Label geometry in points: symbol, gap, dot.
    static constexpr int kSymbolSize = 16;
    static constexpr int kLabelSpacing = 4;
    static constexpr int kDotSize = 7;
    static constexpr int kLabelWidth = kSymbolSize + kLabelSpacing + kDotSize;
    static constexpr int kLabelHeight = kSymbolSize;

    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Qt's item (shown where the platform's own is not active).
    QSystemTrayIcon *item() const { return m_item; }
    // The platform's own item.
    StatusItem *statusItem() const { return m_status; }

    // Shows the tray item: the platform's own where it is active, Qt's otherwise.
    void show();
    // The right-click menu of both items.
    void setContextMenu(QMenu *menu);

    // What the label is to show; draws only what differs from what it shows.
    void showStatus(IndicatorColor color, const QString &summary);
    // The colour the label shows now (gray before the first showStatus).
    IndicatorColor shownColor() const { return m_shownColor; }
    // The slot size the label is drawn for (invalid: not known, drawn for every common size).
    QSize slot() const { return m_slot; }

    // The tray host appeared, went or was replaced: where no window of the item tells its
    // size, the slot is asked for again.
    void slotMayHaveChanged();
    // The item's place on the screen, where the platform tells it (asked now, for the panel
    // to drop from it); the slot follows what it says.
    QRect anchor();

    // What the label cost: icons set on the item, and questions for its geometry (each a
    // round trip to the X server on X11).
    int iconsDrawn() const { return m_iconsDrawn; }
    int geometryQuestions() const { return m_geometryQuestions; }

    // --- drawing ----------------------------------------------------------------------
    // The label drawn at `scale` pixels per point: "server.rack", 4 points, a 7-point dot.
    // The symbol is drawn in `glyph` (invalid: glyphColorFor the application's palette).
    static QImage renderLabel(IndicatorColor color, qreal scale = 1.0, QColor glyph = {});
    // The label drawn natively for a tray slot of exactly `slot` pixels. The dot is 7/16
    // of the symbol's height, as the 7-point dot is of the 16-point row: the slot's height,
    // or in a slot taller than wide its width. A slot at least as
    // wide as the row holds the row, centred; a narrower (square) one holds the symbol
    // filling it with the dot on its right edge, on the middle line, cut free of the symbol.
    static QImage renderLabelForSlot(IndicatorColor color, QSize slot, QColor glyph = {});
    // The sizes of tray slots drawn for: the common square ones and the row at 1x and 2x.
    static QList<QSize> labelSizes();
    // The label at labelSizes() and, when valid, at `slot` (the tray's own, where known),
    // each drawn natively.
    static QIcon labelIcon(IndicatorColor color, QColor glyph = {}, QSize slot = {});
    // The symbol's colour on a tray whose background is `palette`'s window colour: light
    // on a dark panel, dark on a light one. The dot keeps its own colour.
    static QColor glyphColorFor(const QPalette &palette);
    // The symbol alone, centred in `size` (for a host that draws the dot as an overlay),
    // with a rim of `halo` around its strokes where that is valid: a host that shows our
    // pixels as they are, on a bar whose colour we cannot know, shows it on dark and light.
    static QImage renderGlyph(QSize size, const QColor &glyph, const QColor &halo = {});
    // The symbol's colour on a tray of `background`: light on dark, dark on light.
    static QColor glyphColorOn(const QColor &background);
    // The tray's background as read behind Qt's item on X11 (invalid: not read).
    QColor trayBackground() const { return m_trayBackground; }
    // The glyph's ink as drawn now.
    QColor shownGlyph() const { return m_shownGlyph; }
    // Questions for the tray's background (one per paint of Qt's window for the item).
    int backgroundQuestions() const { return m_backgroundQuestions; }
    // The rim for a symbol in `glyph`: the opposite end of light.
    static QColor haloFor(const QColor &glyph);
    // The dot alone, filling `size` but for a clear edge (an overlay a host shrinks into
    // the corner of the symbol).
    static QImage renderDot(QSize size, IndicatorColor color);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    void showItems();
    void readBackground(QWidget *trayWindow);
    void takeSlot(QSize size);
    QRect askGeometry();

    QSystemTrayIcon *m_item = nullptr;
    StatusItem *m_status = nullptr;
    bool m_shown = false; // show() came
    bool m_told = false;  // showStatus came at least once
    IndicatorColor m_color = IndicatorColor::gray;
    QString m_summary;
    QSize m_slot;
    // Qt's own window for the item (XEmbed on X11) told the slot: it is never asked for.
    bool m_slotFromWindow = false;

    bool m_drawn = false;
    IndicatorColor m_shownColor = IndicatorColor::gray;
    QColor m_shownGlyph;
    QSize m_shownSlot;
    QColor m_trayBackground;
    int m_backgroundQuestions = 0;
    int m_iconsDrawn = 0;
    int m_geometryQuestions = 0;
};
