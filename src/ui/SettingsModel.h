// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What the settings window shows and decides, as plain functions over controller state.

// The symbol before a server's name in the settings list.
QString settingsStatusSymbol(const VMStatus &status);

// The position of the first server with this id, or nullopt (also for no id).
std::optional<int> indexOfServer(const QList<ServerDefinition> &servers, const std::optional<QUuid> &id);

// One labelled row of the detail pane.
struct DetailRow {
    QString label;
    QString value;
    friend bool operator==(const DetailRow &, const DetailRow &) = default;
};
// vmFieldLabel: the backend's word for the VM ("Parallels VM", …).
QList<DetailRow> detailRows(const ServerDefinition &server, const QString &vmFieldLabel);
// The status row of the detail pane: shown for an unavailable server alone, with the reason
// beside the word the row shows; nothing for every other status.
std::optional<DetailRow> detailStatusRow(const VMStatus &status);
// What a server's row says on hover: an unavailable server's reason; empty otherwise.
QString statusToolTip(const VMStatus &status);

// The record "Add Server…" opens the editor with; a fresh id each time.
ServerDefinition newServerRecord();

// Whether the editor opens a record as new: no server in the list has its id.
bool isNewRecord(const QList<ServerDefinition> &servers, const ServerDefinition &record);

// "Force Stop" is offered for every status except stopped.
bool canForceStop(const VMStatus &status);
