// SPDX-License-Identifier: MIT
#include "ui/ServerListModel.h"

#include "ui/panel/PanelStyle.h"
#include "ui/SettingsModel.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QWidget>

ServerListModel::ServerListModel(QObject *parent) : QAbstractListModel(parent) {}

void ServerListModel::update(const QList<ServerDefinition> &servers,
                             const std::function<VMStatus(const QUuid &)> &statusFor)
{
    QList<Row> rows;
    rows.reserve(servers.size());
    for (const ServerDefinition &server : servers)
        rows.append({server.id, server.name, statusFor(server.id)});

    // Rows beyond the new end go, new ones come at the end; those in between change in place,
    // so the view keeps its scroll position and selection.
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    const int common = std::min(before, after);
    int first = -1;
    int last = -1;
    for (int i = 0; i < common; ++i) {
        if (m_rows.at(i) == rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        if (first < 0)
            first = i;
        last = i;
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_rows.append(rows.mid(before));
        endInsertRows();
    }
}

int ServerListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::DecorationRole:
        return symbolIcon(settingsStatusSymbol(row.status));
    case Qt::ToolTipRole: {
        const QString tip = statusToolTip(row.status);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::AccessibleDescriptionRole:
        // The symbol's meaning, in the words the panel shows.
        return statusPresentation(row.status).label;
    case ServerIdRole:
        return row.id;
    case SymbolRole:
        return settingsStatusSymbol(row.status);
    case DotColorRole:
        return int(statusPresentation(row.status).dot);
    default:
        return {};
    }
}

QColor ServerListDelegate::symbolColor(const QStyleOptionViewItem &option, DotColor dot)
{
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    if (option.state & QStyle::State_Selected)
        return option.palette.color(group, QPalette::HighlightedText);
    return panel::readableOn(panel::dotColor(dot), {option.palette.color(group, QPalette::Base)},
                             panel::kGlyphContrast);
}

void ServerListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QString symbol = index.data(ServerListModel::SymbolRole).toString();
    if (symbol.isEmpty())
        return;
    const QColor color = symbolColor(*option, DotColor(index.data(ServerListModel::DotColorRole).toInt()));
    const int size = option->decorationSize.isValid() ? option->decorationSize.height() : 16;
    const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1.0;
    // The same picture for a selected row: the style would tint a selected icon with the
    // selection's colour itself.
    const QPixmap pixmap = symbolPixmap(symbol, size, color, ratio);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    option->icon = icon;
}
