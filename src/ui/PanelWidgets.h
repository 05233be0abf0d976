#pragma once

#include "ui/PanelRowModels.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QWidget>

class QTimer;
class QHBoxLayout;

// Small widgets the panel is drawn with. Sizes are logical pixels, one per point.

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

// One line of text, elided at the end when the width is short, so a long name never
// widens the panel. text() is always the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &objectName, QWidget *parent = nullptr);
    void setTextIfChanged(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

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

// A symbol on its own. Object name, accessible name and the symbol property carry the symbol.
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

// Makes every widget under `root` count as under the pointer exactly when it is under
// `global`, the pointer's position, and repaints those that changed. Qt learns what is
// under the pointer only when the pointer moves; content that moves under a pointer
// standing still (a scrolled area) leaves the old widget "hovered" until then.
void followPointer(QWidget *root, const QPoint &global);
void followPointer(QWidget *root);

// A bezel-less button that repaints when the pointer comes and goes (its hover look).
class HoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// The plain button of the action areas and the footer: symbol then text, leading aligned,
// stretched to the full width, 5 above and below. No bezel; dimmed when disabled.
class PlainButton : public HoverButton {
    Q_OBJECT
public:
    PlainButton(const QString &label, const QString &symbol, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// A button whose content is a row of child widgets; the whole rectangle takes clicks.
class RowButton : public HoverButton {
    Q_OBJECT
public:
    explicit RowButton(const QString &objectName, QWidget *parent = nullptr);
    // Children added to the row let mouse events through to the button.
    void addToRow(QWidget *child, int stretch = 0, Qt::Alignment alignment = {});
    QHBoxLayout *row() const { return m_row; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};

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
