// SPDX-License-Identifier: MIT
// The controller's status queries: one server's, and the pass over all of them.
#include "app/VireoVMController.h"

#include <QPointer>

QCoro::Task<> VireoVMController::refreshAll()
{
    QPointer<VireoVMController> self(this);
    const QList<ServerDefinition> pass = m_servers;
    for (const ServerDefinition &server : pass) {
        if (!self)
            co_return;
        // Passes overlap when one outlasts the interval. A server whose query from an
        // earlier pass still waits (a hung prlctl) is left to that query, which stores
        // the answer; otherwise every tick would add one more child for it until the time
        // bound ends them, and the children would grow with servers x bound / interval.
        if (m_pollingServers.contains(server.id))
            continue;
        m_pollingServers.insert(server.id);
        co_await refreshStatus(server);
        if (!self)
            co_return;
        m_pollingServers.remove(server.id);
    }
    if (self)
        Q_EMIT statusPassFinished();
}

QCoro::Task<> VireoVMController::refreshStatus(ServerDefinition server)
{
    if (m_busyServers.contains(server.id))
        co_return;
    QPointer<VireoVMController> self(this);
    // The backend is held by this frame, so nothing of the controller is used while we wait.
    const std::shared_ptr<HypervisorBackend> backend = m_active.backend;
    const quint64 generation = m_active.generation;
    const quint64 actions = m_actionsStarted.value(server.id);
    const VMStatus status = co_await backend->status(server);
    // An answer from a backend that was replaced meanwhile is dropped; the new one's pass
    // follows. So is one for a server whose action began while it was asked: it tells the
    // state from before the action, and the action's end asks again.
    if (!self || generation != m_active.generation || m_actionsStarted.value(server.id) != actions)
        co_return;
    setStatus(server.id, status);
}
