// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"

#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class VireoVMController;

// The power actions beyond a row's buttons (suspend, resume) and the panel's actions on
// all servers. Every action goes through the controller's powerAction, so the busy rules,
// the "Working…" state and the error alert are those of a single action.

using PowerVerb = PowerAction;

// Whether a single action of the verb applies to a server in this state: suspend to a
// running server, resume to a suspended one; never while the server is busy.
bool canSuspend(const VMStatus &status, bool busy);
bool canResume(const VMStatus &status, bool busy);

// The actions of the panel header's "All servers" menu.
enum class BulkAction { startAll, suspendAll, stopAll };

// Which servers a bulk action touches, in list order: "Start all" the stopped ones,
// "Suspend all" the running ones, "Stop all" the running and the suspended ones. Busy
// servers and those in a state nobody knows yet (checking, unavailable, working) are left
// alone.
QList<ServerDefinition> bulkTargets(BulkAction action, const QList<ServerDefinition> &servers,
                                    const std::function<VMStatus(const QUuid &)> &statusFor, const QSet<QUuid> &busy);

// The verb a bulk action runs for each server it touches.
PowerVerb bulkVerb(BulkAction action);

// Starts the per-server action for every server the bulk action touches; they run
// concurrently, each with its own task. Gives how many were started.
int runBulkAction(VireoVMController &controller, BulkAction action);
