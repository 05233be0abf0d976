// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QPoint>

class QWidget;

namespace panel {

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

} // namespace panel
