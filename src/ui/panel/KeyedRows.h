#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

namespace panel {

// Keys for rows: the id, with an occurrence number when a list holds the same id twice,
// so that every row gets a widget of its own.
template <typename Id, typename IdText>
QStringList rowKeys(const QList<Id> &ids, IdText idText)
{
    QStringList keys;
    keys.reserve(ids.size());
    QHash<QString, int> seen;
    for (const Id &id : ids) {
        const QString text = idText(id);
        const int occurrence = seen[text]++;
        keys.append(occurrence == 0 ? text : text + QLatin1Char('#') + QString::number(occurrence));
    }
    return keys;
}

// Brings a keyed set of row widgets in line with `keys`: makes missing ones, drops the
// ones no longer listed and restores the order in `layout`. Existing rows are kept, so
// their focus and state survive.
template <typename W, typename Make>
void reconcileRows(QVBoxLayout *layout, const QStringList &keys, QHash<QString, W *> &rows, QStringList &order,
                   Make make)
{
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (auto it = rows.begin(); it != rows.end();) {
        if (!wanted.contains(it.key())) {
            layout->removeWidget(it.value());
            delete it.value();
            it = rows.erase(it);
        } else {
            ++it;
        }
    }
    QList<W *> created;
    for (const QString &key : keys) {
        if (!rows.contains(key)) {
            W *row = make(key);
            rows.insert(key, row);
            created.append(row);
        }
    }
    if (order != keys) {
        for (W *row : std::as_const(rows))
            layout->removeWidget(row);
        for (const QString &key : keys)
            layout->addWidget(rows.value(key));
        order = keys;
    }
    for (W *row : created) {
        row->ensurePolished();
        row->show();
    }
}

} // namespace panel
