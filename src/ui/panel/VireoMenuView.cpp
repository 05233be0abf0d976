// SPDX-License-Identifier: MIT
#include "ui/panel/VireoMenuView.h"

#include "app/VireoVMController.h"
#include "ui/panel/ConnectionSection.h"
#include "ui/panel/ErrorAlert.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/ServerRowWidget.h"
#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kMaxScrollHeight = 560;

} // namespace

using namespace panel;

// --- VireoMenuView --------------------------------------------------------------------

bool VireoMenuView::alertShown() const { return !m_alert->isHidden(); }

void VireoMenuView::panelAppeared()
{
    redraw();
    startDiscovery();
}

void VireoMenuView::startDiscovery()
{
    // Runs on the next turn and is not waited for; discoverVMs drops the request itself
    // while a run is in progress. The controller outlives the request or cancels it.
    VireoVMController *controller = &m_vm;
    startOnNextTurn(controller, [](VireoVMController &vm) { return vm.discoverVMs(); });
}

void VireoMenuView::scheduleRedraw() { m_redrawCall.schedule(); }

void VireoMenuView::redrawIfShown()
{
    // A closed panel is brought up to date when it is shown again.
    if (!isVisible()) {
        m_dirty = true;
        return;
    }
    redraw();
}

void VireoMenuView::prepareToShow()
{
    if (m_dirty && !isVisible())
        redraw();
}

void VireoMenuView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        redraw();
    else
        updateHeights();
}

void VireoMenuView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_revealServer.reset();
    // Not at once: the hide may come from a click inside one of the rows.
    m_releaseCall.schedule();
}

void VireoMenuView::redraw()
{
    m_dirty = false;
    m_released = false;
    ++m_redraws;
    redrawHeader();
    const bool sectionRows = redrawSections();
    const bool serverRows = redrawServers();
    redrawAlert();
    // Measuring lays out the whole content, hundreds of rows; a status change that keeps
    // every row's size does not need it. A row whose size does change (an open row whose
    // buttons change) asks for a new layout itself, which the event filter follows.
    const bool backendTexts = redrawBackendTexts();
    if (sectionRows || serverRows || backendTexts || !isVisible())
        updateHeights();
    revealServer();
}

void VireoMenuView::revealServer()
{
    // A row just opened shows its buttons: scrolled up as far as its bottom needs, never
    // so far that its header leaves the view. The layouts above the row, and the scroll
    // range, may still change on the next turns (a scroll bar that appears narrows the
    // content): this runs again after each, until the view is scrolled by anything else,
    // the row closes or the panel does, or a second has passed.
    if (!m_revealServer)
        return;
    auto it = m_serverPositions.constFind(*m_revealServer);
    if (it == m_serverPositions.cend() || it->isEmpty() || !isVisible() || m_revealClock.hasExpired(1000)) {
        m_revealServer.reset();
        return;
    }
    const ServerSlot &slot = m_serverSlots.at(it->first());
    const int top = m_serverRowsBox->mapTo(m_content, QPoint(0, 0)).y() + slot.top;
    const int bottom = top + slot.height;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The height the scrolling area was just given: a grown panel may not have been laid
    // out at that size yet.
    const int viewHeight = m_scroll->minimumHeight();
    int value = bar->value();
    if (bottom > value + viewHeight)
        value = std::min(top, bottom - viewHeight);
    if (top < value)
        value = top;
    if (value != bar->value()) {
        const QScopedValueRollback revealing(m_revealing, true);
        bar->setValue(value);
    }
}

bool VireoMenuView::redrawBackendTexts()
{
    BackendInputs inputs{m_vm.backendTexts(), m_vm.hasHypervisorApplication(), m_vm.servers().isEmpty()};
    if (m_backendDrawn == inputs)
        return false;
    const BackendTexts &texts = inputs.texts;
    m_refresh->setToolTip(texts.refreshToolTip);
    // Object and accessible names follow the label, as for every footer button.
    setButtonLabel(m_openApplication, texts.applicationLabel);
    m_openApplication->setVisible(inputs.application);
    // What to do next, where the backend has words for an empty list.
    m_noServersHint->setText(texts.noServersHint);
    m_noServersHint->setVisible(inputs.noServers && !texts.noServersHint.isEmpty());
    m_backendDrawn = std::move(inputs);
    return true;
}

void VireoMenuView::redrawHeader()
{
    const bool discovering = m_vm.discovering();
    m_spinner->setVisible(discovering);
    m_refresh->setEnabled(!discovering);
}

void VireoMenuView::redrawAlert()
{
    const std::optional<QString> &error = m_vm.lastError();
    if (error) {
        m_alert->setMessage(alertText(*error, m_lastFailure ? m_lastFailure->message : QString(),
                                      m_lastFailure ? m_lastFailure->server : QString()));
        if (m_alert->isHidden()) {
            m_focusBeforeAlert = focusWidget();
            m_alert->setGeometry(rect());
            m_alert->show();
            m_alert->raise();
            m_alert->okButton()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!m_alert->isHidden()) {
        hideAlert();
    }
}

QString VireoMenuView::alertText(const QString &error, const QString &failedMessage, const QString &serverName)
{
    if (serverName.isEmpty() || error != failedMessage || error.startsWith(serverName + QStringLiteral(": ")))
        return error;
    return serverName + QStringLiteral(": ") + error;
}

void VireoMenuView::updateHeights()
{
    // Rows released while closed would measure an empty panel; the size stays what it
    // was until they are made again.
    if (m_released)
        return;
    // The scrolling area is as high as its content, up to the limit; beyond it, it scrolls.
    // Sizes come out right only once the style has seen the widgets, which before the first
    // show it has not; the host sizes its window before showing it.
    ensurePolished();
    if (!isVisible()) {
        // Hidden widgets get no layout requests, so cached size hints of rows whose parts
        // were shown or hidden are stale: drop them all before measuring.
        const QList<QWidget *> all = m_content->findChildren<QWidget *>();
        for (QWidget *widget : all)
            widget->updateGeometry();
    }
    // Rows that came or went leave the layouts between them and the content to be done on
    // later turns, a level a turn; measured before those, the content has its old height.
    const auto layOutUpToContent = [this](QWidget *widget) {
        for (; widget && widget != m_content; widget = widget->parentWidget()) {
            if (widget->layout())
                widget->layout()->activate();
        }
    };
    for (const ConnectionSection *section : std::as_const(m_sections)) {
        for (QWidget *box : section->rowBoxes())
            layOutUpToContent(box);
    }
    layOutUpToContent(m_serverRowsBox);
    m_content->layout()->activate();
    // Where the server column now sits decides which of its rows are in view; rows made
    // for it may measure otherwise than estimated, and then the column is laid out again.
    if (placeServerRows()) {
        layOutUpToContent(m_serverRowsBox);
        m_content->layout()->activate();
    }
    const int contentHeight = m_content->layout()->sizeHint().height();
    const int scrollHeight = qMin(kMaxScrollHeight, contentHeight);
    if (m_scroll->height() != scrollHeight || m_scroll->minimumHeight() != scrollHeight)
        m_scroll->setFixedHeight(scrollHeight);
    layout()->activate();
    const int height = layout()->sizeHint().height();
    if (height != m_lastHeight) {
        m_lastHeight = height;
        setFixedHeight(height);
        Q_EMIT contentSizeChanged();
    }
    revealServer();
}

bool VireoMenuView::eventFilter(QObject *watched, QEvent *event)
{
    // Nested rows change size after the redraw too (fonts, late layouts): follow them.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { updateHeights(); });
    return QWidget::eventFilter(watched, event);
}

void VireoMenuView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_alert->setGeometry(rect());
}

void VireoMenuView::keyPressEvent(QKeyEvent *event)
{
    if (alertShown() && event->key() == Qt::Key_Escape) {
        event->accept();
        dismissAlert();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VireoMenuView::toggleServer(const QUuid &id, bool wasExpanded)
{
    if (wasExpanded) {
        expandedServers.remove(id);
        m_revealServer.reset();
    } else {
        expandedServers.insert(id);
        m_revealServer = id;
        m_revealClock.start();
    }
    scheduleRedraw();
}

void VireoMenuView::dismissAlert()
{
    hideAlert();
    m_vm.setLastError(std::nullopt);
}

void VireoMenuView::hideAlert()
{
    // The focus goes back before the alert hides: a hidden focus widget hands the focus
    // to the next one in creation order and the scroll area would scroll there.
    QWidget *back = m_focusBeforeAlert;
    if (back && (!back->isEnabled() || !back->isVisibleTo(this)))
        back = nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    else if (m_alert->isAncestorOf(window()->focusWidget()))
        window()->focusWidget()->clearFocus();
    m_alert->hide();
    m_focusBeforeAlert = nullptr;
}
