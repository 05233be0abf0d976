// SPDX-License-Identifier: MIT
#include "hypervisor/parallels/ParallelsBackend.h"

#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlArguments.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "hypervisor/parallels/StatusParsing.h"
#include "platform/Workspace.h"
#include <QCoreApplication>

ParallelsBackend::ParallelsBackend(PrlctlRunner runner, std::shared_ptr<Workspace> workspace)
    : m_runner(std::move(runner)), m_workspace(std::move(workspace))
{
}

BackendTexts ParallelsBackend::texts() const
{
    return {QCoreApplication::translate("ParallelsBackend", "PARALLELS VIRTUAL MACHINES"),
            QCoreApplication::translate("ParallelsBackend", "Refresh to discover Parallels virtual machines."),
            QCoreApplication::translate("ParallelsBackend", "Refresh Parallels virtual machines"),
            QCoreApplication::translate("ParallelsBackend", "Open Parallels Desktop"),
            QStringLiteral("Parallels Desktop"),
            QCoreApplication::translate("ParallelsBackend", "Parallels VM"),
            QCoreApplication::translate("ParallelsBackend", "Parallels VM name"),
            QString()};
}

bool ParallelsBackend::hasApplication() const
{
    return !m_workspace || m_workspace->hasApplication(kParallelsApplicationPath);
}

std::optional<ServerDefinition> ParallelsBackend::defaultServer() const { return ::defaultServer(); }

// Each operation copies the runner into its frame: nothing of the backend is used while
// prlctl runs.

QCoro::Task<VMStatus> ParallelsBackend::status(ServerDefinition server)
{
    const PrlctlRunner runner = m_runner;
    // Always the VM name, never its UUID.
    const QStringList arguments{QStringLiteral("status"), server.vmName};
    Outcome<QString> result = co_await runner.runPrlctl(arguments);
    co_return result ? parseStatus(result.value()) : unavailableStatus(result.errorDescription());
}

QCoro::Task<Outcome<QList<ParallelsVM>>> ParallelsBackend::listVMs()
{
    const PrlctlRunner runner = m_runner;
    const QStringList arguments{QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};
    Outcome<QString> output = co_await runner.runPrlctl(arguments);
    if (!output)
        co_return output.failure();
    co_return parseDiscoveryOutput(output.value());
}

QCoro::Task<Outcome<QString>> ParallelsBackend::power(ServerDefinition server, PowerAction action)
{
    const PrlctlRunner runner = m_runner;
    const QStringList arguments = powerArguments(action, server);
    co_return co_await runner.runPrlctl(arguments);
}

void ParallelsBackend::openApplication(Workspace &workspace, Workspace::Completion done)
{
    workspace.openApplication(kParallelsApplicationPath, std::move(done));
}
