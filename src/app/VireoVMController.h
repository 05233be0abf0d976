// SPDX-License-Identifier: MIT
#pragma once

#include "app/Connections.h"
#include "app/ServerStore.h"
#include "core/NextTurn.h"
#include "hypervisor/Backend.h"
#include "hypervisor/BackendFactory.h"
#include "hypervisor/HypervisorChoice.h"
#include "model/ParallelsVM.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Everything the controller needs from the outside world. The defaults are the product's;
// tests hand in their own candidate paths, store and workspace.
struct ControllerEnvironment {
    QStringList prlctlCandidates = defaultPrlctlCandidates();
    std::chrono::milliseconds prlctlTimeLimit = kPrlctlTimeLimit;
    std::shared_ptr<UserDefaults> defaults; // null: the real per-user store
    QString backupFolder;                   // empty: the per-user data folder
    std::shared_ptr<Workspace> workspace;   // null: the desktop's workspace
    QString sshLauncherFolder;              // empty: the private runtime folder + "VireoToolbar"
    std::chrono::milliseconds statusInterval{5000};
    std::chrono::milliseconds powerActionPause{1000};
    // The hypervisor when the store holds no choice of the user's; empty: the first-start
    // rule (firstStartChoice), which may look at libvirt's usual connections.
    std::optional<HypervisorChoice> hypervisor;
    std::chrono::milliseconds libvirtProbeLimit{1500};
    // How libvirt's connections are looked at; null: the libvirt module's probe within
    // libvirtProbeLimit (none where the module cannot be loaded).
    LibvirtProber libvirtProbe;
    LibvirtCandidates libvirtCandidates; // the connections a first start looks at
    QStringList programFolders;          // where libvirt's applications are looked for; empty: PATH

    static ControllerEnvironment production() { return {}; }
};

// How many servers are in each status case, and how many are busy, counted over the
// entries of servers (an id listed twice counts twice), each read as statusFor reads it.
// Kept up to date by the controller as statuses, busy marks and the list change, so
// whatever sums up all servers (the tray dot, a summary text) costs the same at any size.
struct StatusCounts {
    std::array<int, 6> byCase{}; // indexed by VMStatus::Case
    int servers = 0;
    int busy = 0;

    int of(VMStatus::Case c) const { return byCase[std::size_t(c)]; }
    friend bool operator==(const StatusCounts &, const StatusCounts &) = default;
};

// The one object that owns the program's state. Lives on the main thread; every field
// is read and written there. Each assignment of an observable field emits changed() once.
class VireoVMController : public QObject {
    Q_OBJECT
public:
    explicit VireoVMController(ControllerEnvironment env = ControllerEnvironment::production(),
                               QObject *parent = nullptr);
    ~VireoVMController() override;

    // --- observable state -------------------------------------------------------------
    // Views write only the ticks and the alert; everything else changes through the
    // operations below, by the controller's own rules.
    const QList<ServerDefinition> &servers() const { return m_servers; }
    // Writes the list now if an assignment has not been written yet (tests, shutdown paths).
    void flushSaves();

    const QHash<QUuid, VMStatus> &statuses() const { return m_statuses; }
    const QSet<QUuid> &busyServers() const { return m_busyServers; }

    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> error);

    const QList<ParallelsVM> &discoveredVMs() const { return m_discoveredVMs; }

    const QSet<QString> &selectedVMIDs() const { return m_selectedVMIDs; }
    void setSelectedVMIDs(QSet<QString> ids);

    bool discovering() const { return m_discovering; }

    // --- not observable ---------------------------------------------------------------
    QTimer *timer() const { return m_timer; }
    // Where the server list is stored.
    static inline const QString defaultsKey = QStringLiteral("serverDefinitions.v2");

    VMStatus statusFor(const QUuid &id) const;
    // The servers per status case and the busy ones, as they stand now.
    const StatusCounts &statusCounts() const { return m_counts; }
    // Whether the VM's id is ticked, canonically equivalent texts counting as equal.
    bool isSelected(const QString &vmID) const;

    // --- list operations ----------------------------------------------------------------
    void addServer(const ServerDefinition &server);
    void updateServer(const ServerDefinition &server);
    void deleteServers(const QList<int> &offsets);
    bool isIntegrated(const ParallelsVM &vm) const;
    void selectAllDiscoveredVMs();
    void integrateSelectedVMs();

    // --- hypervisor ---------------------------------------------------------------------
    QCoro::Task<> refreshAll();
    QCoro::Task<> refreshStatus(ServerDefinition server);
    QCoro::Task<> discoverVMs();
    // The part of a discovery run after prlctl answered: parse, store, prune ticks, fill in
    // missing vmUUIDs. Runs without a pause, so no one sees a half-updated state.
    void applyDiscoveryOutput(const QString &output);
    // One power action on the server's VM. A busy server's request is dropped; otherwise the
    // server is busy and "Working…" until the hypervisor answered, and its state is asked
    // again after the pause.
    void powerAction(const ServerDefinition &server, PowerAction action);
    // The same, for the action that prlctl's argument list names ("start NAME", "stop NAME
    // --kill", …: the lists of hypervisor/parallels/PrlctlArguments.h for the server's VM).
    // A list that names no action of the server's VM starts nothing and says so in the alert.
    void powerAction(const ServerDefinition &server, const QStringList &arguments);

    // --- launchers ----------------------------------------------------------------------
    // Both use the server's address as withAddress gives it.
    void openSSHInTerminal(const ServerDefinition &server);
    void openMailpit(const ServerDefinition &server);
    // Calls use with the server as a launcher reaches it. A server with a host, or one on a
    // backend that looks no addresses up, is handed over as it is, at once. Otherwise the
    // backend is asked for the VM's address now, and use gets a copy whose host is that
    // address, on a later turn; the stored server is never changed by it. When no address
    // is known, use is not called and the alert says what to do. Never called once the
    // controller is gone.
    void withAddress(const ServerDefinition &server, std::function<void(const ServerDefinition &)> use);
    // The host an SSH session to the server (as withAddress gives it) jumps through: the
    // host of its remote connection where only that host reaches the VM's address (see
    // launchers/SSHJump.h); empty where the session goes straight to the VM.
    QString sshJumpFor(const ServerDefinition &server) const;
    // Hands a web address to the browser; a failure of the opener goes into lastError.
    void openInBrowser(const QUrl &url);
    void openParallelsDesktop();
    std::optional<QIcon> vmIcon(const ParallelsVM &vm) const;

    // --- hypervisor backend -------------------------------------------------------------
    // The active backend. Views never ask which one it is; they show its texts.
    HypervisorBackend &backend() const { return *m_active.backend; }
    BackendTexts backendTexts() const { return m_active.backend->texts(); }
    bool hasHypervisorApplication() const { return m_active.backend->hasApplication(); }
    const HypervisorChoice &hypervisorChoice() const { return m_active.connection; }
    // The libvirt connections found to open (system first), for Preferences to offer;
    // detectLibvirtConnections looks for them where the first start did not.
    const QStringList &detectedLibvirtURIs() const { return m_detectedURIs; }
    void detectLibvirtConnections();
    // The user's choice: stored, and the active backend replaced. Servers stay; the new
    // backend's discovery and status pass follow on the next turn.
    void setHypervisorChoice(const HypervisorChoice &choice);

    // --- connections ----------------------------------------------------------------------
    // Every hypervisor connection followed at once, in the user's order; never empty. The
    // first is the one every call above without a connection speaks of (backend(),
    // discoveredVMs(), the ticks, hypervisorChoice()), so with one connection nothing
    // differs from a program that knows of one. Each further connection has a backend of
    // its own (its own worker, events, reconnection and time bound), its own discovered
    // list and ticks, and its own status pass beside the first's, so one that hangs holds
    // up its own servers alone.
    const ConnectionList &connections() const { return m_connections; }
    // Stored, and the backends follow: a connection kept keeps its backend (and what it
    // found), a new one gets one, a removed one's servers stay and show that their
    // connection is gone. Servers with no connection of their own are pinned to the old
    // first connection when another becomes first.
    void setConnections(ConnectionList connections);
    // The position in connections() of the server's connection (its stored key; the
    // first where it has none); -1 where the stored one is no longer listed.
    int connectionOf(const QUuid &server) const;
    // Stores the server's connection (Integrate Selected from a connection's section, the
    // editor's pick) and asks for its status through that connection.
    void moveServerToConnection(const QUuid &server, int connection);
    HypervisorBackend &backend(int connection) const;
    const QList<ParallelsVM> &discoveredVMs(int connection) const;
    bool discovering(int connection) const;
    const QSet<QString> &selectedVMIDs(int connection) const;
    void setSelectedVMIDs(int connection, QSet<QString> ids);
    bool isSelected(int connection, const QString &vmID) const;
    bool isIntegrated(int connection, const ParallelsVM &vm) const;
    // The ticked VMs of that connection become servers of it.
    void integrateSelectedVMs(int connection);

    // Where the backends come from.
    const BackendFactory &backendFactory() const { return m_factory; }
    const ControllerEnvironment &environment() const { return m_env; }
    Workspace &workspace() const { return *m_workspace; }

Q_SIGNALS:
    void changed();
    // connections() changed: a name, the order, a connection added or removed. Comes
    // before the changed() of the same change, so a view can redraw what shows the names.
    void connectionsChanged();
    // What is shown of one server, its status or its busy mark, may have changed. Comes
    // besides changed(), just before it, once for every id an assignment of statuses or
    // busyServers touched, so a view can redraw that server alone.
    void serverChanged(const QUuid &id);
    // A power action's life, for those who follow outcomes (notifications): accepted; the
    // hypervisor's answer came (with the error text on failure); its follow-up query stored
    // the new state.
    void powerActionStarted(const QUuid &id);
    void powerActionEnded(const ServerDefinition &server, PowerAction action, const std::optional<QString> &error);
    void powerActionSettled(const QUuid &id);
    // A refreshAll pass has been through every server it took.
    void statusPassFinished();
    // A web address handed to the browser did not open (after lastError took `message`):
    // the server it was for (null where none) and the address, so it can be tried again.
    void openFailed(const QUuid &server, const QUrl &url, const QString &message);

private:
    friend class ControllerTestAccess; // tests seed states through it (tests/fixtures)

    // Each assignment emits changed() once (and serverChanged for the ids it touched).
    // Saves: the store is written once per event-loop turn, with the last list, before the
    // loop waits again (and at quit and teardown), so nothing that reached the loop is unsaved.
    void setServers(QList<ServerDefinition> servers);
    // The same assignment where the caller knows what changed about the ids, so the counts
    // follow in O(1) instead of a walk over the whole list: a loop of fill-ins or additions
    // would otherwise cost servers x changes.
    enum class IdChange { any, none, appendedLast };
    void assignServers(QList<ServerDefinition> servers, IdChange change);
    void setStatuses(QHash<QUuid, VMStatus> statuses);
    void setStatus(const QUuid &id, const VMStatus &status);
    void removeStatus(const QUuid &id);
    void setBusyServers(QSet<QUuid> busy);
    void setDiscoveredVMs(QList<ParallelsVM> vms);
    void setDiscovering(bool discovering);

    QCoro::Task<> startUp();
    // The first-start rule, while no hypervisor is settled on: run before a discovery, so a
    // hypervisor installed meanwhile is found when the panel opens.
    QCoro::Task<> lookForHypervisor();
    QCoro::Task<> runDetection();
    void setDetectedURIs(QStringList uris);
    // After the first start settled: a list that still is what the store gave (nothing
    // assigned since) is read again by the new backend's rule for an empty store.
    void adoptStartingList();
    // A discovery, then one status pass (after the backend changed).
    QCoro::Task<> discoverThenRefresh();
    QCoro::Task<> runPowerAction(ServerDefinition server, PowerAction action);
    QCoro::Task<> lookUpAddressThen(ServerDefinition server, std::function<void(const ServerDefinition &)> use);
    void openSSHScript(const ServerDefinition &server);
    void openMailpitAt(const ServerDefinition &server);
    void saveServers();
    void writePendingSave(bool report);
    void recount();
    void countAdded(const ServerDefinition &server);
    void moveCount(const QUuid &id, const VMStatus &from, const VMStatus &to);
    void activateBackend(const HypervisorChoice &choice);
    // setHypervisorChoice's work; keepStatuses where the servers' VMs are the same ones
    // (another listed connection became first), so their states stay shown until asked again.
    void replaceFirstBackend(const HypervisorChoice &choice, bool keepStatuses);
    void applyDiscoveredVMs(QList<ParallelsVM> vms);
    void vmStateChanged(const QString &vmName, const QString &statusWord, const VMStatus &state, const QString &vmID);
    // A state event of a connection's VM: its servers are asked again (at once, when their
    // action ends, or by the pause after it).
    void reactToVMEvent(int connection, const QString &vmName, const QString &vmID);
    void vmListChanged();
    // The pause after an action: until the follow-up query, or earlier once an event of the
    // server's VM shows it in the state the action asked for.
    QCoro::Task<bool> settleAfterAction(ServerDefinition server, PowerAction action, std::chrono::milliseconds pause);
    bool isActionTarget(const QUuid &id, PowerAction action) const;

    // A connection after the first (ControllerConnections.cpp): what the first keeps in
    // the controller's own fields, kept per connection.
    struct MoreConnection {
        Connection connection;
        std::shared_ptr<HypervisorBackend> backend;
        QList<ParallelsVM> discovered;
        QSet<QString> selected;
        bool discovering = false;
        bool discoverAgain = false;
        QSet<QUuid> polling; // servers its status pass waits for
    };
    MoreConnection *moreConnection(int connection) const;
    int positionOf(const MoreConnection *more) const;
    // The backend a server's calls go to; null where its connection is gone.
    std::shared_ptr<HypervisorBackend> backendFor(const ServerDefinition &server) const;
    void startMoreConnections();
    std::unique_ptr<MoreConnection> makeMoreConnection(const Connection &connection);
    void startMorePasses();
    void startMoreDiscoveries();
    // Each further connection's discovery and then its status pass, on its own.
    void startMoreStartUps();
    QCoro::Task<> startConnection(MoreConnection *more);
    QCoro::Task<> refreshConnection(MoreConnection *more);
    QCoro::Task<> discoverConnection(MoreConnection *more);
    void moreVMStateChanged(MoreConnection *more, const QString &vmName, const QString &statusWord,
                            const VMStatus &state, const QString &vmID);
    void applyMoreDiscovered(MoreConnection *more, QList<ParallelsVM> vms);
    void integrateVMs(int connection, const QList<ParallelsVM> &vms);
    void forgetConnectionsOfServers() const { m_connectionOf.clear(); }

    ControllerEnvironment m_env;
    ConnectionList m_connections;
    std::vector<std::unique_ptr<MoreConnection>> m_more; // connections()[1...]
    mutable QHash<QUuid, int> m_connectionOf;            // connectionOf, as asked so far
    std::shared_ptr<Workspace> m_workspace;
    BackendFactory m_factory;
    std::shared_ptr<UserDefaults> m_defaults; // the store the server list and the hypervisor choice live in
    ServerStore m_store;
    // The backend of the connection and what belongs to it, kept together so that several
    // connections can become a list of these.
    struct ActiveBackend {
        HypervisorChoice connection;
        std::shared_ptr<HypervisorBackend> backend;
        quint64 generation = 0; // one more at each replacement: an older backend's answers are dropped
        bool standIn = false;   // the stand-in of a look that found no hypervisor
    };
    ActiveBackend m_active;
    bool m_lookForHypervisor = false; // nothing chosen and no prlctl: look before discovering
    bool m_listFromStore = false;     // the list is still the one the store gave at start
    QStringList m_detectedURIs;
    bool m_detectionStarted = false;

    QList<ServerDefinition> m_servers;
    QHash<QUuid, VMStatus> m_statuses;
    QSet<QUuid> m_busyServers;
    std::optional<QString> m_lastError;
    QList<ParallelsVM> m_discoveredVMs;
    QSet<QString> m_selectedVMIDs;
    mutable std::optional<QSet<QString>> m_composedSelection; // the ticks in composed form, on demand
    bool m_discovering = false;
    QSet<QUuid> m_pollingServers; // servers a status pass is waiting for (not observable)
    // Servers whose VM sent an event while their action ran: asked once the action ends.
    QSet<QUuid> m_eventsWhileBusy;
    // Power actions started per server, so a status asked before one began is not shown.
    QHash<QUuid, quint64> m_actionsStarted;
    // The pauses after actions, woken by an event of their server's VM.
    struct PauseWake {
        QTimer timer;
        bool woken = false;
    };
    QHash<QUuid, PauseWake *> m_pauses;
    // A discovery after definitions changed: coalesced within a turn, and run once more
    // after one that was already going.
    NextTurnCall *m_listChange = nullptr;
    bool m_discoverAgain = false;
    QTimer *m_timer = nullptr;
    bool m_savePending = false;      // servers assigned since the last write
    bool m_heldBackReported = false; // the "no copy, nothing saved" alert was shown this run
    QHash<QUuid, int> m_listed;      // how often each id occurs in m_servers
    StatusCounts m_counts;
};
