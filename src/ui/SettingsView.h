// SPDX-License-Identifier: MIT
#pragma once

#include "app/Connections.h"
#include "core/NextTurn.h"
#include "model/ServerDefinition.h"
#include "ui/ServerEditor.h"
#include "ui/ServerListModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

class VireoVMController;

// The content of the settings window: the server list, the selected server's detail and
// the buttons that add, edit, force-stop and delete servers. It keeps no copy of the
// list: everything shown is read from the controller, and it is drawn again (once per
// turn of the event loop) whenever the controller announces a change. Its own state is
// the selection, the record the editor sheet is open for and the page shown.
//
// The window has two pages of the same fixed size: the servers ("serversPage") and, once
// one is handed in, the Preferences ("preferencesPane"). "Preferences…" in the servers'
// button bar and "Servers" in the Preferences' button bar switch between them.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Item data roles of the server list's rows.
    static constexpr int kServerIdRole = ServerListModel::ServerIdRole; // QUuid of the row's server
    static constexpr int kSymbolRole = ServerListModel::SymbolRole;     // name of the row's status symbol

    explicit SettingsView(VireoVMController &controller, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The server whose detail is shown; at most one, by id.
    const std::optional<QUuid> &selection() const { return m_selection; }
    // As choosing a row (or none).
    void setSelection(std::optional<QUuid> id);

    // The record the editor sheet is open for; the sheet is open exactly while this holds one.
    const std::optional<ServerDefinition> &editing() const { return m_editing; }
    ServerEditor *editor() const { return m_editor; }

    // The user's actions, as the buttons trigger them.
    void addServer();         // "Add Server…"
    void editSelected();      // "Edit…"
    void forceStopSelected(); // "Force Stop"
    void deleteSelected();    // "Delete"
    // What a save in the editor does to the list and the selection.
    void saveEdited(const ServerDefinition &record, bool isNew);

    // The Preferences page, shown as the window's second page; the view takes it over.
    // Until one is set "Preferences…" stays hidden.
    void setPreferencesPage(QWidget *page);
    QWidget *preferencesPage() const { return m_preferencesPage; }
    void showServers();     // "Servers"
    void showPreferences(); // "Preferences…" (nothing happens without a page)
    bool preferencesShown() const;

    // Draws everything from the controller's current state at once.
    void redraw();

    // Adds a button for the action to the servers' button bar, after "Preferences…" and
    // the buttons added before it; it shows the action's text, icon and enabled state.
    void addHeaderAction(QAction *action);

    // The server list's rows, as the list view shows them.
    ServerListModel *listModel() const { return m_model; }

Q_SIGNALS:
    // A row of the server list asked for its context menu, at this point of the screen.
    void serverContextMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRedraw();
    void redrawList();
    void redrawDetail();
    void openEditor(const ServerDefinition &record);
    // The open sheet's Connection row, from the controller's list as it is now.
    void offerConnections();
    void editorFinished();
    std::optional<ServerDefinition> shownServer() const;

    VireoVMController &m_vm;
    std::optional<QUuid> m_selection;
    std::optional<ServerDefinition> m_editing;
    QPointer<ServerEditor> m_editor;
    ConnectionList m_editorConnections; // what the sheet's Connection row shows, in its order

    NextTurnCall m_redrawCall{this, [this] { redraw(); }};
    QStackedWidget *m_pages = nullptr;
    QWidget *m_serversPage = nullptr;
    QWidget *m_preferencesPane = nullptr;
    QPointer<QWidget> m_preferencesPage;
    QPushButton *m_preferencesButton = nullptr;
    ServerListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    bool m_followingSelection = false;
    QWidget *m_detail = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_title = nullptr;
    QList<QLabel *> m_labels;
    QList<QLabel *> m_values;
    QLabel *m_statusLabel = nullptr; // the status row, shown for an unavailable server
    QLabel *m_statusValue = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_forceStopButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QHBoxLayout *m_bar = nullptr;
    int m_barActions = 0;
};
