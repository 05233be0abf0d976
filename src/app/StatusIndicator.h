// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QUuid>

class VireoVMController;
struct StatusCounts;

// The one colour of the tray item's dot that sums up every server's state.
enum class IndicatorColor { gray, green, orange, red };

// Folds the statuses of the servers, in list order, into one colour. A server without a
// stored status counts as checking; statuses of ids that belong to no server are ignored.
IndicatorColor indicatorColor(const QList<ServerDefinition> &servers, const QHash<QUuid, VMStatus> &statuses);
// The same fold over the controller's current servers, from the counts it keeps, so the
// dot costs the same whatever the number of servers.
IndicatorColor indicatorColor(const VireoVMController &vm);
// The fold over how many servers are in each case (the busy count plays no part).
IndicatorColor indicatorColorOf(const StatusCounts &counts);
// The fold itself, over the statuses already looked up.
IndicatorColor indicatorColorOf(const QList<VMStatus> &statuses);

// The tray item's tooltip: "Server status", then what the servers are doing, counted by
// state in a fixed order (running, stopped, suspended, working, checking, unavailable),
// states with no server left out: "Server status: 2 running, 1 stopped". With no
// servers: "Server status: no servers".
QString statusSummary(const QList<VMStatus> &statuses);
// The same text over the controller's current servers, from the counts it keeps.
QString statusSummary(const VireoVMController &vm);

// The standard system colour the dot is filled with.
QColor indicatorQColor(IndicatorColor color);
// "gray", "green", … for diagnostics and test output.
const char *indicatorColorName(IndicatorColor color);
