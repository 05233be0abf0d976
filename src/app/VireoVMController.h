#pragma once

#include "hypervisor/PrlctlRunner.h"
#include "model/ParallelsVM.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "app/ServerStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// Everything the controller needs from the outside world. The defaults are the product's;
// tests hand in their own candidate paths, store and workspace.
struct ControllerEnvironment {
    QStringList prlctlCandidates = defaultPrlctlCandidates();
    std::chrono::milliseconds prlctlTimeLimit = kPrlctlTimeLimit;
    std::shared_ptr<UserDefaults> defaults;   // null: the real per-user store
    QString backupFolder;                     // empty: the per-user data folder
    std::shared_ptr<Workspace> workspace;     // null: the desktop's workspace
    QString sshLauncherFolder;                // empty: the private runtime folder + "VireoToolbar"
    std::chrono::milliseconds statusInterval{5000};
    std::chrono::milliseconds powerActionPause{1000};

    static ControllerEnvironment production() { return {}; }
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
    const QList<ServerDefinition> &servers() const { return m_servers; }
    void setServers(QList<ServerDefinition> servers); // saves

    const QHash<QUuid, VMStatus> &statuses() const { return m_statuses; }
    void setStatuses(QHash<QUuid, VMStatus> statuses);
    void setStatus(const QUuid &id, const VMStatus &status);
    void removeStatus(const QUuid &id);

    const QSet<QUuid> &busyServers() const { return m_busyServers; }
    void setBusyServers(QSet<QUuid> busy);

    const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> error);

    const QList<ParallelsVM> &discoveredVMs() const { return m_discoveredVMs; }
    void setDiscoveredVMs(QList<ParallelsVM> vms);

    const QSet<QString> &selectedVMIDs() const { return m_selectedVMIDs; }
    void setSelectedVMIDs(QSet<QString> ids);

    bool discovering() const { return m_discovering; }
    void setDiscovering(bool discovering);

    // --- not observable ---------------------------------------------------------------
    QTimer *timer() const { return m_timer; }
    const QString defaultsKey = QStringLiteral("serverDefinitions.v2");

    VMStatus statusFor(const QUuid &id) const;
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
    void powerAction(const ServerDefinition &server, const QStringList &arguments);

    // --- launchers ----------------------------------------------------------------------
    void openSSHInTerminal(const ServerDefinition &server);
    void openMailpit(const ServerDefinition &server);
    void openParallelsDesktop();
    std::optional<QIcon> vmIcon(const ParallelsVM &vm) const;

    const PrlctlRunner &runner() const { return m_runner; }
    const ControllerEnvironment &environment() const { return m_env; }
    Workspace &workspace() const { return *m_workspace; }

Q_SIGNALS:
    void changed();
    // A power action's life, for those who follow outcomes (notifications): accepted; its
    // prlctl command ended (with the error text on failure); its follow-up query stored
    // the new state.
    void powerActionStarted(const QUuid &id);
    void powerActionEnded(const ServerDefinition &server, const QStringList &arguments,
                          const std::optional<QString> &error);
    void powerActionSettled(const QUuid &id);
    // A refreshAll pass has been through every server it took.
    void statusPassFinished();

private:
    QCoro::Task<> startUp();
    QCoro::Task<> runPowerAction(ServerDefinition server, QStringList arguments);
    void saveServers();

    ControllerEnvironment m_env;
    PrlctlRunner m_runner;
    std::shared_ptr<Workspace> m_workspace;
    ServerStore m_store;

    QList<ServerDefinition> m_servers;
    QHash<QUuid, VMStatus> m_statuses;
    QSet<QUuid> m_busyServers;
    std::optional<QString> m_lastError;
    QList<ParallelsVM> m_discoveredVMs;
    QSet<QString> m_selectedVMIDs;
    mutable std::optional<QSet<QString>> m_composedSelection; // the ticks in composed form, on demand
    bool m_discovering = false;
    QSet<QUuid> m_pollingServers; // servers a status pass is waiting for (not observable)
    QTimer *m_timer = nullptr;
};

// Starts a task on the next turn of the event loop, so nothing of it runs before the
// caller returns. The task must guard its own use of `context` after each suspension.
void startOnNextTurn(QObject *context, std::function<QCoro::Task<>()> makeTask);
