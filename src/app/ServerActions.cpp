// SPDX-License-Identifier: MIT
#include "app/ServerActions.h"

#include "app/VireoVMController.h"
#include "core/Logging.h"

bool canSuspend(const VMStatus &status, bool busy) { return !busy && status.kind() == VMStatus::Case::running; }

bool canResume(const VMStatus &status, bool busy) { return !busy && status.kind() == VMStatus::Case::suspended; }

PowerVerb bulkVerb(BulkAction action)
{
    switch (action) {
    case BulkAction::startAll:
        return PowerVerb::start;
    case BulkAction::suspendAll:
        return PowerVerb::suspend;
    case BulkAction::stopAll:
        return PowerVerb::stop;
    }
    return PowerVerb::stop;
}

QList<ServerDefinition> bulkTargets(BulkAction action, const QList<ServerDefinition> &servers,
                                    const std::function<VMStatus(const QUuid &)> &statusFor, const QSet<QUuid> &busy)
{
    QList<ServerDefinition> targets;
    for (const ServerDefinition &server : servers) {
        if (busy.contains(server.id))
            continue;
        const VMStatus::Case kind = statusFor(server.id).kind();
        bool applies = false;
        switch (action) {
        case BulkAction::startAll:
            applies = kind == VMStatus::Case::stopped;
            break;
        case BulkAction::suspendAll:
            applies = kind == VMStatus::Case::running;
            break;
        case BulkAction::stopAll:
            applies = kind == VMStatus::Case::running || kind == VMStatus::Case::suspended;
            break;
        }
        if (applies)
            targets.append(server);
    }
    return targets;
}

int runBulkAction(VireoVMController &controller, BulkAction action)
{
    const QList<ServerDefinition> targets = bulkTargets(
        action, controller.servers(), [&controller](const QUuid &id) { return controller.statusFor(id); },
        controller.busyServers());
    const PowerVerb verb = bulkVerb(action);
    qCDebug(lcApp) << "bulk action" << int(action) << "on" << targets.size() << "servers";
    for (const ServerDefinition &server : targets)
        controller.powerAction(server, verb);
    return int(targets.size());
}
