// SPDX-License-Identifier: MIT
#pragma once

#include "core/NextTurn.h"
#include "hypervisor/Backend.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "ui/panel/KeyedRows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class VireoVMController;
class ServerCommandTable;
class QAbstractButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace panel {
class ServerRowWidget;
class LazyRowsBox;
class ConnectionSection;
class ErrorAlert;
class Spinner;
} // namespace panel

// The content of the panel that drops from the tray item.
//
// Object names a test or an automation can rely on:
//   header:   "panelHeader" holding "server.rack", "panelTitle", a tool button for each
//             header action (named as the action), "discoverySpinner" and the refresh
//             button "arrow.clockwise";
//   scroll:   "panelScroll" with content "panelContent";
//   discovery:"discoverySection" (the first connection's; each further connection has a
//             "discoverySection:<position>" of its own in "connectionSections"; all of them
//             ConnectionSections): "discoveryTitle", "discoveryCount", "discoveryEmpty",
//             group blocks "group:<group name>" (row "groupRow", VM rows "vm:<vm id>" with
//             "vmTick", "vmName", "vmStatusDot", "vmStatus", "vmIntegrated"), "selectionBar"
//             with "selectionCount", "Select All", "Clear", and "Integrate Selected";
//   servers:  "serversSection": "serversTitle", "noServersHint" (where the backend has
//             words for an empty list), rows "server:<UUID>" (header "serverHeader",
//             "serverStatusDot", "serverName", "serverStatus", action area "serverActions"
//             holding buttons named by their label);
//   footer:   "panelFooter": "Open Parallels Desktop", "Settings…", "Preferences…",
//             "Quit VireoToolbar";
//   alert:    "errorAlert": "alertTitle", "alertMessage", "OK".
class VireoMenuView : public QWidget {
    Q_OBJECT
public:
    // commands: the server actions the rows' buttons show, shared with the other views
    // (none: the view makes its own).
    explicit VireoMenuView(VireoVMController &controller, ServerCommandTable *commands = nullptr,
                           QWidget *parent = nullptr);
    ~VireoMenuView() override;

    // Adds a button for the action to the header, after those added before it and before
    // the discovery spinner; an action with a menu opens it at once.
    void addHeaderAction(QAction *action);
    ServerCommandTable &commands() const { return *m_commands; }

    // Called each time the panel is shown: brings the content up to date and starts a discovery.
    void panelAppeared();
    // For a host about to show the panel: brings the content up to date while it is still
    // hidden. Rows made under a hidden view are shown with it in one go; made under a
    // visible one (as the show event would otherwise do), each row is shown, polished and
    // laid out on its own, which at hundreds of rows takes most of a second.
    void prepareToShow();

    // The open groups of the first connection's section (each further section keeps its own).
    QSet<QString> expandedGroups;
    QSet<QUuid> expandedServers;

    // How many times the content has been brought up to date (redraws are coalesced).
    int redrawCount() const { return m_redraws; }
    // How many server rows have been brought up to date in all: a status change of one
    // server looks at that server's row alone.
    int serverRowRefreshes() const { return m_serverRowRefreshes; }
    bool alertShown() const;
    // The row of a listed server (its first, where the list holds it twice), made if it is
    // out of view and then kept until the panel closes; nullptr for an id not listed.
    QWidget *serverRow(const QUuid &id);
    // How many server rows exist as widgets.
    int serverRowWidgets() const;
    // What the alert says for the controller's error: after the server's name where it is
    // the message of that server's failed action (failedMessage), else as it is.
    static QString alertText(const QString &error, const QString &failedMessage, const QString &serverName);

Q_SIGNALS:
    // The preferred height of the view changed; a hosting window may resize to it.
    void contentSizeChanged();
    // The footer's buttons.
    void settingsRequested();
    void preferencesRequested();
    void quitRequested();
    // A server row asked for its context menu, at this point of the screen.
    void serverContextMenuRequested(const QUuid &id, const QPoint &globalPos);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader(QVBoxLayout *frame);
    void buildContent(QVBoxLayout *frame);
    void buildFooter(QVBoxLayout *frame);

    void scheduleRedraw();
    void redrawIfShown();
    void redraw();
    void redrawHeader();
    // Each returns whether rows came or went, so that the heights need measuring again.
    // The VM sections, one per connection.
    bool redrawSections();
    bool redrawServers();
    // The name beside a server's status: its connection's, where that is not the first.
    QString connectionNameOf(const QUuid &server) const;
    void redrawAlert();
    // Whether anything changed (the servers section's hint may have come or gone).
    bool redrawBackendTexts();
    void updateHeights();
    // Places the server slots one below the other, makes the rows now in view (and the
    // margin), drops the others. Returns whether the column's height changed.
    bool placeServerRows();
    int rowHeightFor(qsizetype index, int shape);
    panel::ServerRowWidget *makeServerRow(qsizetype index);
    void refreshServerSlot(qsizetype index);
    void revealServer();
    void releaseRows();

    void startDiscovery();
    void toggleServer(const QUuid &id, bool wasExpanded);
    void dismissAlert();
    void hideAlert();

    VireoVMController &m_vm;
    ServerCommandTable *m_commands = nullptr;

    NextTurnCall m_redrawCall{this, [this] { redrawIfShown(); }};
    bool m_dirty = false;
    int m_redraws = 0;
    int m_serverRowRefreshes = 0;
    // The rows are dropped while the panel is closed and made again when it is shown; the
    // view keeps its size meanwhile, so the host places the panel as it was.
    NextTurnCall m_releaseCall{this, [this] {
                                   if (!isVisible())
                                       releaseRows();
                               }};
    bool m_released = false;

    // Header.
    QHBoxLayout *m_headerRow = nullptr;
    panel::Spinner *m_spinner = nullptr;
    QToolButton *m_refresh = nullptr;

    // Scrolling area.
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;

    // The VM sections, one per connection in the list's order: the first one's in the
    // content, the further ones' in the box of m_connectionSectionsLayout.
    QList<panel::ConnectionSection *> m_sections;
    QVBoxLayout *m_connectionSectionsLayout = nullptr;

    // Servers section: a slot per listed server, in the list's order. Only the slots in
    // view, within a margin of rows above and below it, have a row widget; the others are
    // a height in the column, made into rows as they scroll in.
    struct ServerSlot {
        QString key;
        int top = 0;
        int height = 0;
        int shape = 0; // the buttons an open row shows, 0 when closed: what its height follows
        panel::ServerRowWidget *row = nullptr;
    };
    panel::LazyRowsBox *m_serverRowsBox = nullptr;
    QList<ServerSlot> m_serverSlots;
    QHash<QUuid, QList<qsizetype>> m_serverPositions; // where each id's slots are in m_serverSlots
    // Row heights by shape, from the rows made so far (or the measuring row before any).
    QHash<int, int> m_rowHeights;
    std::unique_ptr<panel::ServerRowWidget> m_measuringRow;
    // Rows asked for by serverRow(), kept while out of view until the panel closes.
    QSet<QString> m_keptRows;
    // A row the user just opened, to be scrolled into view once laid out.
    std::optional<QUuid> m_revealServer;
    QElapsedTimer m_revealClock;
    bool m_revealing = false;
    // Servers the controller named as changed since the last redraw. Statuses are not
    // copied here: a copy would make the controller copy its whole map at its next change.
    QSet<QUuid> m_changedServers;
    struct ServerInputs {
        QList<ServerDefinition> servers;
        QSet<QUuid> busy;
        QSet<QUuid> expanded;
        bool operator==(const ServerInputs &other) const;
    };
    std::optional<ServerInputs> m_serversDrawn;

    // The hypervisor's own words in the header and footer: the refresh tooltip and the
    // button that opens its application (hidden where it has none); the sections show
    // theirs themselves.
    QAbstractButton *m_openApplication = nullptr;
    QLabel *m_noServersHint = nullptr;
    struct BackendInputs {
        BackendTexts texts;
        bool application = false;
        bool noServers = false;
        friend bool operator==(const BackendInputs &, const BackendInputs &) = default;
    };
    std::optional<BackendInputs> m_backendDrawn;

    // Error alert. A failed power action's message is shown after its server's name.
    panel::ErrorAlert *m_alert = nullptr;
    struct Failure {
        QString message;
        QString server;
    };
    std::optional<Failure> m_lastFailure;
    QPointer<QWidget> m_focusBeforeAlert;
    int m_lastHeight = -1;
};
