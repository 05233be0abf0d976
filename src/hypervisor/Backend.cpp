// SPDX-License-Identifier: MIT
#include "hypervisor/Backend.h"

#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QFileInfo>

std::optional<ServerDefinition> HypervisorBackend::defaultServer() const { return std::nullopt; }

std::optional<QIcon> HypervisorBackend::vmIcon(const ParallelsVM &vm, Workspace &workspace) const
{
    if (!vm.bundlePath || vm.bundlePath->isEmpty())
        return std::nullopt;
    if (!QFileInfo::exists(*vm.bundlePath))
        return std::nullopt;
    QIcon icon = workspace.iconForFile(*vm.bundlePath);
    // An empty icon would draw nothing; the caller then shows its own symbol instead.
    if (icon.isNull())
        return std::nullopt;
    return icon;
}

QCoro::Task<Outcome<QString>> HypervisorBackend::address(ServerDefinition server)
{
    Q_UNUSED(server);
    co_return VireoError::commandFailed(QCoreApplication::translate("Backend", "This hypervisor tells no addresses."));
}
