// SPDX-License-Identifier: MIT
#pragma once

#include "model/ServerDefinition.h"
#include "model/VMStatus.h"
#include "ui/panel/PanelRowModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>

// The settings window's server list: one row per server, in list order, with its name,
// status symbol, the symbol's colour (the panel's colour for the state) and the reason of
// an unavailable server as its tooltip. It keeps a copy of what it shows, so that a
// change tells the view exactly which rows changed, came or went.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1, // QUuid of the row's server
        SymbolRole,                      // name of the row's status symbol
        DotColorRole,                    // the state's colour in the panel (DotColor, as int)
    };

    explicit ServerListModel(QObject *parent = nullptr);

    // Brings the rows up to date with the list and its statuses.
    void update(const QList<ServerDefinition> &servers, const std::function<VMStatus(const QUuid &)> &statusFor);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QUuid id;
        QString name;
        VMStatus status;
        friend bool operator==(const Row &, const Row &) = default;
    };
    QList<Row> m_rows;
};

// Draws a row's status symbol in the state's colour, and in the selection's text colour
// on a selected row (a symbol of the plain text colour would be dark on the selection).
class ServerListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The colour the symbol of a row in this state is drawn in.
    static QColor symbolColor(const QStyleOptionViewItem &option, DotColor dot);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
