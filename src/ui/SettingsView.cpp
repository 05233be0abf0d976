// SPDX-License-Identifier: MIT
#include "ui/SettingsView.h"

#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelWidgets.h"

#include "app/VireoVMController.h"
#include "ui/Accessibility.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsModel.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 650;
constexpr int kHeight = 380;
constexpr int kListWidth = 190;
constexpr int kInset = 20;
constexpr int kSpacing = 14;

QFont titleFont(const QFont &base) { return panel::secondTitleFont(base); }

// A destructive action reads red while it can be used; disabled it looks like any other.
void markDestructive(QPushButton *button)
{
    button->setProperty("destructive", true);
    QPalette palette = button->palette();
    const QColor red = panel::destructive(palette);
    palette.setColor(QPalette::Active, QPalette::ButtonText, red);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    button->setPalette(palette);
}

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Long values are cut at the pane's edge instead of widening the fixed-size window.
QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setSymbol(QWidget *widget, const QString &symbol)
{
    widget->setProperty(kSymbolProperty, symbol);
    widget->setAccessibleName(accessibility::symbolWords(symbol));
}
} // namespace

SettingsView::SettingsView(VireoVMController &controller, QWidget *parent) : QWidget(parent), m_vm(controller)
{
    setFixedSize(kWidth, kHeight);

    connect(&m_vm, &VireoVMController::changed, this, &SettingsView::scheduleRedraw);
    connect(&m_vm, &VireoVMController::connectionsChanged, this, &SettingsView::offerConnections);

    // Both pages fill the whole window; switching never changes its size.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("settingsPages"));
    m_pages->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_pages);
    m_serversPage = new QWidget(m_pages);
    m_serversPage->setObjectName(QStringLiteral("serversPage"));
    m_pages->addWidget(m_serversPage);

    auto *row = new QHBoxLayout(m_serversPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_model = new ServerListModel(this);
    m_list = new QListView(m_serversPage);
    m_list->setObjectName(QStringLiteral("serverList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ServerListDelegate(m_list));
    m_list->setFixedWidth(kListWidth);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setUniformItemSizes(true);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_followingSelection)
            return;
        const QModelIndexList chosen = m_list->selectionModel()->selectedRows();
        if (chosen.isEmpty())
            setSelection(std::nullopt);
        else
            setSelection(chosen.first().data(kServerIdRole).toUuid());
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (index.isValid())
            Q_EMIT serverContextMenuRequested(index.data(kServerIdRole).toUuid(), m_list->viewport()->mapToGlobal(pos));
    });
    // An item view makes its first row "current" when it gets focus without one, and draws
    // that row's focus frame although nothing is chosen. Without a selection there is no
    // current row; the keyboard then starts from the first row.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid() && !m_list->selectionModel()->hasSelection())
            m_list->selectionModel()->clearCurrentIndex();
    });
    row->addWidget(m_list);
    row->addWidget(divider(QFrame::VLine, m_serversPage));

    auto *pane = new QWidget(m_serversPage);
    pane->setObjectName(QStringLiteral("rightPane"));
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(kSpacing);
    row->addWidget(pane, 1);

    // The detail of the selected server.
    m_detail = new QWidget(pane);
    m_detail->setObjectName(QStringLiteral("serverDetail"));
    auto *detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(kSpacing);
    m_title = valueLabel(m_detail);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_title->setFont(titleFont(font()));
    detail->addWidget(m_title);

    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(6);
    rows->setColumnStretch(1, 1);
    // The labels follow the backend's words at each redraw; the object names follow them.
    const QList<DetailRow> labels = detailRows(ServerDefinition(), m_vm.backendTexts().vmFieldLabel);
    const auto addRow = [&](int i, const QString &text) {
        auto *label = new QLabel(text, m_detail);
        label->setObjectName(QStringLiteral("label:") + text);
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
        label->setPalette(secondary);
        rows->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignVCenter);
        QLabel *value = valueLabel(m_detail);
        value->setObjectName(QStringLiteral("value:") + text);
        rows->addWidget(value, i, 1);
        return std::pair{label, value};
    };
    for (int i = 0; i < labels.size(); ++i) {
        const auto [label, value] = addRow(i, labels[i].label);
        m_labels << label;
        m_values << value;
    }
    // Below the others, so the six rows keep their places.
    std::tie(m_statusLabel, m_statusValue) = addRow(int(labels.size()), tr("Status"));
    m_statusValue->setWordWrap(true);
    m_statusValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_statusLabel->hide();
    m_statusValue->hide();
    rows->setAlignment(m_statusLabel, Qt::AlignLeft | Qt::AlignTop);
    detail->addLayout(rows);

    auto *actions = new QHBoxLayout;
    m_editButton = new QPushButton(tr("Edit\u2026"), m_detail);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    connect(m_editButton, &QPushButton::clicked, this, &SettingsView::editSelected);
    accessibility::addKeys(m_editButton, {QKeySequence(Qt::ALT | Qt::Key_E)});
    actions->addWidget(m_editButton);
    m_forceStopButton = new QPushButton(tr("Force Stop"), m_detail);
    m_forceStopButton->setObjectName(QStringLiteral("forceStopButton"));
    markDestructive(m_forceStopButton);
    connect(m_forceStopButton, &QPushButton::clicked, this, &SettingsView::forceStopSelected);
    accessibility::addKeys(m_forceStopButton, {QKeySequence(Qt::ALT | Qt::Key_F)});
    actions->addWidget(m_forceStopButton);
    actions->addStretch(1);
    detail->addLayout(actions);
    detail->addStretch(1);
    stack->addWidget(m_detail, 1);

    // Shown instead of the detail while nothing (or a server no longer listed) is selected.
    m_placeholder = new QWidget(pane);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    auto *empty = new QVBoxLayout(m_placeholder);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto *emptyIcon = new QLabel(m_placeholder);
    emptyIcon->setObjectName(QStringLiteral("placeholderSymbol"));
    setSymbol(emptyIcon, QStringLiteral("server.rack"));
    emptyIcon->setPixmap(symbolIcon(QStringLiteral("server.rack")).pixmap(48, 48, QIcon::Disabled));
    empty->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(tr("Select a Server"), m_placeholder);
    emptyTitle->setObjectName(QStringLiteral("placeholderTitle"));
    emptyTitle->setFont(titleFont(font()));
    QPalette secondary = emptyTitle->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    emptyTitle->setPalette(secondary);
    empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    stack->addWidget(m_placeholder, 1);

    stack->addWidget(divider(QFrame::HLine, pane));

    auto *bar = new QHBoxLayout;
    m_bar = bar;
    m_addButton = new QPushButton(symbolIcon(QStringLiteral("plus")), tr("Add Server\u2026"), pane);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setProperty(kSymbolProperty, QStringLiteral("plus"));
    connect(m_addButton, &QPushButton::clicked, this, &SettingsView::addServer);
    accessibility::addKeys(m_addButton, {QKeySequence(Qt::ALT | Qt::Key_A), QKeySequence::New});
    bar->addWidget(m_addButton);
    // Between the bar's two ends, so "Add Server…" and "Delete" keep their places.
    m_preferencesButton = new QPushButton(symbolIcon(QStringLiteral("gearshape")), tr("Preferences\u2026"), pane);
    m_preferencesButton->setObjectName(QStringLiteral("preferencesButton"));
    m_preferencesButton->setProperty(kSymbolProperty, QStringLiteral("gearshape"));
    m_preferencesButton->hide();
    connect(m_preferencesButton, &QPushButton::clicked, this, &SettingsView::showPreferences);
    accessibility::addKeys(m_preferencesButton, {QKeySequence(Qt::ALT | Qt::Key_P), QKeySequence::Preferences});
    bar->addWidget(m_preferencesButton);
    bar->addStretch(1);
    m_deleteButton = new QPushButton(tr("Delete"), pane);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    markDestructive(m_deleteButton);
    connect(m_deleteButton, &QPushButton::clicked, this, &SettingsView::deleteSelected);
    accessibility::addKeys(m_deleteButton, {QKeySequence(Qt::ALT | Qt::Key_D)});
    // The Delete key deletes the selected server while the list has the focus.
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_list);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, m_deleteButton, [button = m_deleteButton] {
        if (button->isEnabled())
            button->click();
    });
    bar->addWidget(m_deleteButton);
    stack->addLayout(bar);

    redraw();
}

SettingsView::~SettingsView() = default;

void SettingsView::addHeaderAction(QAction *action)
{
    auto *button = new QPushButton(action->icon(), action->text(), m_addButton->parentWidget());
    button->setObjectName(action->objectName().isEmpty() ? action->text() : action->objectName());
    button->setEnabled(action->isEnabled());
    button->setVisible(action->isVisible());
    connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    });
    if (QMenu *menu = action->menu())
        button->setMenu(menu);
    else
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // "Add Server…" and "Preferences…" first, "Delete" last.
    m_bar->insertWidget(m_bar->indexOf(m_preferencesButton) + 1 + m_barActions, button);
    ++m_barActions;
}

void SettingsView::setPreferencesPage(QWidget *page)
{
    if (m_preferencesPane) {
        m_pages->removeWidget(m_preferencesPane);
        delete m_preferencesPane;
        m_preferencesPane = nullptr;
    }
    m_preferencesPage = page;
    m_preferencesButton->setVisible(page != nullptr);
    if (!page)
        return;

    // The page above, a button bar below it at the height of the servers' bar.
    m_preferencesPane = new QWidget(m_pages);
    m_preferencesPane->setObjectName(QStringLiteral("preferencesPane"));
    auto *column = new QVBoxLayout(m_preferencesPane);
    column->setContentsMargins(0, 0, 0, kInset);
    column->setSpacing(kSpacing);
    page->setParent(m_preferencesPane);
    column->addWidget(page, 1);

    auto *foot = new QVBoxLayout;
    foot->setContentsMargins(kInset, 0, kInset, 0);
    foot->setSpacing(kSpacing);
    foot->addWidget(divider(QFrame::HLine, m_preferencesPane));
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(symbolIcon(QStringLiteral("server.rack")), tr("Servers"), m_preferencesPane);
    back->setObjectName(QStringLiteral("serversButton"));
    back->setProperty(kSymbolProperty, QStringLiteral("server.rack"));
    connect(back, &QPushButton::clicked, this, &SettingsView::showServers);
    bar->addWidget(back);
    bar->addStretch(1);
    foot->addLayout(bar);
    column->addLayout(foot);
    m_pages->addWidget(m_preferencesPane);
}

void SettingsView::showServers() { m_pages->setCurrentWidget(m_serversPage); }

void SettingsView::showPreferences()
{
    if (m_preferencesPane)
        m_pages->setCurrentWidget(m_preferencesPane);
}

bool SettingsView::preferencesShown() const
{
    return m_preferencesPane && m_pages->currentWidget() == m_preferencesPane;
}

void SettingsView::setSelection(std::optional<QUuid> id)
{
    m_selection = id;
    redraw();
}

std::optional<ServerDefinition> SettingsView::shownServer() const
{
    const QList<ServerDefinition> &servers = m_vm.servers();
    if (const std::optional<int> index = indexOfServer(servers, m_selection))
        return servers[*index];
    return std::nullopt;
}

void SettingsView::addServer() { openEditor(newServerRecord()); }

void SettingsView::editSelected()
{
    if (const std::optional<ServerDefinition> server = shownServer())
        openEditor(*server);
}

void SettingsView::forceStopSelected()
{
    const std::optional<ServerDefinition> server = shownServer();
    if (!server || !canForceStop(m_vm.statusFor(server->id)))
        return;
    m_vm.powerAction(*server, PowerAction::forceStop);
}

void SettingsView::deleteSelected()
{
    const std::optional<int> index = indexOfServer(m_vm.servers(), m_selection);
    if (!index)
        return;
    m_vm.deleteServers({*index});
    // On disk before the window answers: a program killed the moment the row is gone
    // keeps the deletion.
    m_vm.flushSaves();
    setSelection(std::nullopt);
}

void SettingsView::saveEdited(const ServerDefinition &record, bool isNew)
{
    // The connection picked in the sheet (where there are several) before the record,
    // so the server's first status after the save is asked there.
    if (m_editor && m_editor->connectionChanged())
        m_vm.moveServerToConnection(record.id, m_editor->connectionChoice());
    if (isNew)
        m_vm.addServer(record);
    else
        m_vm.updateServer(record);
    // On disk before the sheet closes: a program killed the moment the sheet is gone keeps
    // what the user saved.
    m_vm.flushSaves();
    setSelection(record.id);
}

void SettingsView::openEditor(const ServerDefinition &record)
{
    // One sheet at a time: the sheet is modal, so this only guards calls from code.
    if (m_editing)
        return;
    m_editing = record;
    const bool isNew = isNewRecord(m_vm.servers(), record);
    m_editor = new ServerEditor(record, isNew, m_vm.backendTexts().vmNameLabel, this);
    connect(m_editor, &ServerEditor::saved, this, &SettingsView::saveEdited);
    offerConnections();
    connect(m_editor, &QDialog::finished, this, &SettingsView::editorFinished);
    m_editor->open();
}

void SettingsView::offerConnections()
{
    if (!m_editor || !m_editing)
        return;
    const ConnectionList &listed = m_vm.connections();
    // A connection the user picked stays picked where it is still listed, wherever it
    // stands now.
    int picked = -1;
    if (m_editor->connectionChanged()) {
        const int was = m_editor->connectionChoice();
        for (int i = 0; i < listed.size() && was >= 0 && was < m_editorConnections.size(); ++i)
            if (listed.at(i).sameAs(m_editorConnections.at(was)))
                picked = i;
    }
    QStringList names;
    for (const Connection &connection : listed)
        names << connection.name;
    const int given = std::max(0, m_vm.connectionOf(m_editing->id));
    m_editor->setConnectionChoice(names, given);
    if (picked >= 0 && picked != given)
        if (auto *field = m_editor->findChild<QComboBox *>(QStringLiteral("connectionField")))
            field->setCurrentIndex(picked);
    m_editorConnections = listed;
}

void SettingsView::editorFinished()
{
    m_editing.reset();
    if (m_editor) {
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

void SettingsView::hideEvent(QHideEvent *event)
{
    // Closing the settings window closes its sheet too, as a cancel.
    if (!event->spontaneous() && m_editor)
        m_editor->reject();
    QWidget::hideEvent(event);
}

void SettingsView::scheduleRedraw() { m_redrawCall.schedule(); }

void SettingsView::redraw()
{
    m_redrawCall.cancel();
    redrawList();
    redrawDetail();
}

void SettingsView::redrawList()
{
    const QList<ServerDefinition> &servers = m_vm.servers();
    // Rows change in place, so the scroll position survives a redraw; the selection
    // follows the view's own without being taken for the user's choice.
    m_followingSelection = true;
    m_model->update(servers, [this](const QUuid &id) { return m_vm.statusFor(id); });
    if (const std::optional<int> row = indexOfServer(servers, m_selection)) {
        m_list->selectionModel()->setCurrentIndex(m_model->index(*row), QItemSelectionModel::ClearAndSelect);
    } else {
        // No current row either, so no row looks half chosen.
        m_list->selectionModel()->clear();
    }
    m_followingSelection = false;
}

void SettingsView::redrawDetail()
{
    const std::optional<ServerDefinition> server = shownServer();
    m_detail->setVisible(server.has_value());
    m_placeholder->setVisible(!server.has_value());
    // Delete follows the selection alone: a selection whose server is gone keeps it enabled.
    m_deleteButton->setEnabled(m_selection.has_value());
    if (!server)
        return;

    m_title->setText(server->name);
    m_title->setToolTip(server->name);
    const QList<DetailRow> rows = detailRows(*server, m_vm.backendTexts().vmFieldLabel);
    for (int i = 0; i < rows.size() && i < m_values.size(); ++i) {
        if (m_labels[i]->text() != rows[i].label) {
            m_labels[i]->setText(rows[i].label);
            m_labels[i]->setObjectName(QStringLiteral("label:") + rows[i].label);
            m_values[i]->setObjectName(QStringLiteral("value:") + rows[i].label);
        }
        m_values[i]->setText(rows[i].value);
        m_values[i]->setToolTip(rows[i].value);
    }
    const VMStatus status = m_vm.statusFor(server->id);
    const std::optional<DetailRow> statusRow = detailStatusRow(status);
    m_statusLabel->setVisible(statusRow.has_value());
    m_statusValue->setVisible(statusRow.has_value());
    m_statusValue->setText(statusRow ? statusRow->value : QString());
    m_statusValue->setToolTip(statusRow ? statusRow->value : QString());
    m_forceStopButton->setEnabled(canForceStop(status));
}
