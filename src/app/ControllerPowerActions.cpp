// SPDX-License-Identifier: MIT
// The controller's power actions: accepted, run through the backend, and followed by a
// pause that ends early where an event shows the state asked for, then by a status query.
#include "app/VireoVMController.h"

#include "app/Connections.h"
#include "app/ControllerParts.h"
#include "app/Preferences.h"
#include "core/Logging.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "platform/BootClock.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

void VireoVMController::powerAction(const ServerDefinition &server, const QStringList &arguments)
{
    const std::optional<PowerAction> action = powerActionFor(arguments);
    if (!action || arguments.at(1) != server.vmName) {
        qCDebug(lcApp) << "no power action of" << server.vmName << "in" << arguments;
        setLastError(tr("Unknown power action: ") + arguments.join(QLatin1Char(' ')));
        return;
    }
    powerAction(server, *action);
}

void VireoVMController::powerAction(const ServerDefinition &server, PowerAction action)
{
    if (m_busyServers.contains(server.id))
        return;
    QSet<QUuid> busy = m_busyServers;
    busy.insert(server.id);
    ++m_actionsStarted[server.id];
    setBusyServers(std::move(busy));
    setStatus(server.id, VMStatus::transitioning());
    setLastError(std::nullopt);
    Q_EMIT powerActionStarted(server.id);
    startOnNextTurn(this, [server, action](VireoVMController &vm) { return vm.runPowerAction(server, action); });
}

QCoro::Task<> VireoVMController::runPowerAction(ServerDefinition server, PowerAction action)
{
    QPointer<VireoVMController> self(this);
    const std::shared_ptr<HypervisorBackend> backend = backendFor(server);
    const std::chrono::milliseconds pause = m_env.powerActionPause;
    m_eventsWhileBusy.remove(server.id);
    Outcome<QString> result = VireoError::commandFailed(
        missingConnectionMessage(serverConnectionIdentity(*m_defaults, server.id).value_or(QString())));
    if (backend) {
        backend->setActionWaitLimit(std::chrono::seconds(Preferences(m_defaults).shutdownWaitSeconds()));
        result = co_await backend->power(server, action);
    }
    if (!self)
        co_return;
    if (!result)
        setLastError(result.errorDescription());
    QSet<QUuid> busy = m_busyServers;
    busy.remove(server.id);
    setBusyServers(std::move(busy));
    Q_EMIT powerActionEnded(server, action, result ? std::nullopt : std::optional<QString>(result.errorDescription()));
    if (!self)
        co_return;

    const bool early = co_await settleAfterAction(server, action, pause);
    if (!self)
        co_return;
    if (early) {
        Q_EMIT powerActionSettled(server.id);
        co_return;
    }
    co_await refreshStatus(server);
    if (self)
        Q_EMIT powerActionSettled(server.id);
}

bool VireoVMController::isActionTarget(const QUuid &id, PowerAction action) const
{
    const VMStatus now = statusFor(id);
    switch (action) {
    case PowerAction::start:
    case PowerAction::restart:
    case PowerAction::resume:
        return now.is(VMStatus::Case::running);
    case PowerAction::stop:
    case PowerAction::forceStop:
        return now.is(VMStatus::Case::stopped);
    case PowerAction::suspend:
        return now.is(VMStatus::Case::suspended);
    }
    return false;
}

QCoro::Task<bool> VireoVMController::settleAfterAction(ServerDefinition server, PowerAction action,
                                                       std::chrono::milliseconds pause)
{
    QPointer<VireoVMController> self(this);
    // An event that came while the action ran: its query now.
    if (m_eventsWhileBusy.remove(server.id)) {
        co_await refreshStatus(server);
        if (!self)
            co_return false;
        if (isActionTarget(server.id, action))
            co_return true;
    }
    // Counted on the boot clock, in the steps BootClock::sleepFor takes, so a machine that
    // sleeps during the pause finds it over on wake; an event of the VM wakes it at once.
    // The wake belongs to this frame, so it fires even after the controller is gone.
    PauseWake wake;
    wake.timer.setSingleShot(true);
    m_pauses.insert(server.id, &wake);
    const std::chrono::nanoseconds deadline = BootClock::now() + pause;
    bool reached = false;
    for (;;) {
        const std::chrono::nanoseconds left = deadline - BootClock::now();
        if (left <= std::chrono::nanoseconds::zero())
            break;
        if (!wake.woken) {
            wake.timer.start(
                std::min(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(100)));
            co_await wake.timer;
            if (!self)
                co_return false;
        }
        if (!std::exchange(wake.woken, false))
            continue;
        co_await refreshStatus(server);
        if (!self)
            co_return false;
        if (isActionTarget(server.id, action)) {
            reached = true;
            break;
        }
    }
    if (m_pauses.value(server.id) == &wake)
        m_pauses.remove(server.id);
    co_return reached;
}
