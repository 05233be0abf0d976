// SPDX-License-Identifier: MIT
#pragma once

#include "model/ParallelsVM.h"
#include "model/PowerAction.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "ui/ServerCommand.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What the panel's rows show, computed from controller state without any widget. The
// widgets in VireoMenuView only render these values and call back with what they carry.

enum class DotColor { green, gray };

// Label and dot colour of a server's status.
struct StatusPresentation {
    QString label;
    DotColor dot = DotColor::gray;
    friend bool operator==(const StatusPresentation &, const StatusPresentation &) = default;
};
StatusPresentation statusPresentation(const VMStatus &status);

// One button of a server row's action area.
struct ActionButtonModel {
    QString label;
    QString symbol;
    bool enabled = false;
    ServerCommand command = ServerCommand::start;
    std::optional<PowerAction> power; // the action handed to powerAction; nothing for the others
    QString toolTip = {};             // why a launcher is disabled, where the row can tell

    friend bool operator==(const ActionButtonModel &, const ActionButtonModel &) = default;
};

struct ServerRowModel {
    ServerDefinition server; // the record the buttons act on
    QString name;
    QString statusLabel;
    QString toolTip; // why an unavailable server is so (the label stays "Unavailable")
    DotColor dot = DotColor::gray;
    QString chevron;
    bool expanded = false;
    QList<ActionButtonModel> actions; // empty while collapsed

    friend bool operator==(const ServerRowModel &, const ServerRowModel &) = default;
};
// looksUpAddresses: the backend can tell a running VM's address, so a server without a
// host still has its launchers while its VM runs.
ServerRowModel serverRowModel(const ServerDefinition &server, const VMStatus &status, bool busy, bool expanded,
                              bool looksUpAddresses = false);

// The tooltip of a launcher that has no address to use: where addresses are looked up, a
// server without a host has none until its VM runs. Empty where that is not what keeps
// the launcher off.
QString noAddressToolTip(const ServerDefinition &server, const VMStatus &status, bool looksUpAddresses);

// "running" shows as Running, "unknown" as Unknown, "not running" as Not Running.
QString capitalizedStatus(const QString &status);

struct VMRowModel {
    QString id;
    QString name;
    bool ticked = false;
    QString statusText;
    DotColor dot = DotColor::gray;
    bool integrated = false;
    QString symbol; // shown when the workspace has no icon for the VM

    friend bool operator==(const VMRowModel &, const VMRowModel &) = default;
};
VMRowModel vmRowModel(const ParallelsVM &vm, bool ticked, bool integrated);

struct GroupModel {
    QString name;
    QString symbol;
    QString chevron;
    bool expanded = false;
    QList<ParallelsVM> vms; // in the order of the discovered list

    friend bool operator==(const GroupModel &, const GroupModel &) = default;
};
// The groups that have at least one VM, in the fixed group order.
QList<GroupModel> discoveryGroups(const QList<ParallelsVM> &vms, const QSet<QString> &expandedGroups);

struct SelectionBarModel {
    QString countText;
    bool selectAllEnabled = true;
    bool clearEnabled = false;
    bool integrateEnabled = false;

    friend bool operator==(const SelectionBarModel &, const SelectionBarModel &) = default;
};
SelectionBarModel selectionBarModel(qsizetype selectedCount);

QString chevronSymbol(bool expanded);
