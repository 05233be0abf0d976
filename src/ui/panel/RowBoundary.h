// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QWidget>

#include <initializer_list>

namespace panel {

// A row of a full-width column whose content changes often (a status line, buttons) and
// whose size seldom does. The content sits in body(), laid out by body's own layout;
// the row itself has none, so a change inside the content lays out the content alone.
// The column's layout hears of it only when what it places the row by changed: the
// height the row asks for, its minimum size, or height-for-width. The width the row
// would like is left out: the column gives every row its whole width whatever it asks,
// and a new status text changes that width every time.
class RowBoundary : public QWidget {
    Q_OBJECT
public:
    explicit RowBoundary(QWidget *parent = nullptr);
    QWidget *body() const { return m_body; }
    // Lays out the given parts of the content (innermost first), then the body, now rather
    // than a layout a turn, and tells the column at once if the row's size changed.
    void layOutNow(std::initializer_list<QWidget *> parts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        int height = -1;
        QSize minimum;
        bool heightForWidth = false;
        friend bool operator==(const Placement &, const Placement &) = default;
    };
    Placement placement() const;
    void tellIfChanged();

    QWidget *m_body;
    // What the column's layout was last told to place the row by.
    Placement m_told;
};

} // namespace panel
