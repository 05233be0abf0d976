// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

namespace panel {

// Lists copied from the controller share their data until either side changes; the same
// data needs no element-by-element comparison.
template <typename T> bool sameList(const QList<T> &a, const QList<T> &b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

// Keys for rows: the id, with an occurrence number when a list holds the same id twice,
// so that every row gets a widget of its own.
template <typename Id, typename IdText> QStringList rowKeys(const QList<Id> &ids, IdText idText)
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

// Row widgets kept by key, in the order of their layout. reconcile() brings them in line
// with a list of keys: makes the missing ones, deletes the ones no longer listed and
// restores the order. Existing rows are kept, so their focus and state survive.
template <typename W> class KeyedRows {
public:
    template <typename Make> void reconcile(QVBoxLayout *layout, const QStringList &keys, Make make)
    {
        const QSet<QString> wanted(keys.cbegin(), keys.cend());
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (!wanted.contains(it.key())) {
                layout->removeWidget(it.value());
                delete it.value();
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
        QList<W *> created;
        for (const QString &key : keys) {
            if (!m_rows.contains(key)) {
                W *row = make(key);
                m_rows.insert(key, row);
                created.append(row);
            }
        }
        if (m_order != keys) {
            for (W *row : std::as_const(m_rows))
                layout->removeWidget(row);
            for (const QString &key : keys)
                layout->addWidget(m_rows.value(key));
            m_order = keys;
        }
        for (W *row : created) {
            row->ensurePolished();
            row->show();
        }
    }

    // Deletes every row.
    void clear(QVBoxLayout *layout)
    {
        for (W *row : std::as_const(m_rows)) {
            layout->removeWidget(row);
            delete row;
        }
        m_rows.clear();
        m_order.clear();
    }

    W *row(const QString &key) const { return m_rows.value(key); }
    const QStringList &order() const { return m_order; }
    bool isEmpty() const { return m_rows.isEmpty(); }

private:
    QHash<QString, W *> m_rows;
    QStringList m_order;
};

} // namespace panel

#include <QEvent>
#include <QWidget>

#include <functional>

namespace panel {

// The column of a long list of rows of which only some exist as widgets at a time: it has
// no layout, asks its parent's layout for the height of the whole list (every row, made or
// not, at the height its owner knows for it) and leaves the making and placing of rows to
// its owner, which it tells when its width changes or a row asks for a new size.
class LazyRowsBox : public QWidget {
public:
    explicit LazyRowsBox(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Rows were made, dropped or measured again: called for a row that asked for a new
    // size (its layout changed on its own) and when the column's width changes.
    std::function<void()> rowsChanged;

    void setTotalHeight(int height)
    {
        if (height == m_height)
            return;
        m_height = height;
        updateGeometry();
    }
    int totalHeight() const { return m_height; }

    QSize sizeHint() const override { return {0, m_height}; }
    QSize minimumSizeHint() const override { return {0, m_height}; }

protected:
    bool event(QEvent *event) override
    {
        // With no layout here, a row's updateGeometry() posts this to the column.
        if (event->type() == QEvent::LayoutRequest) {
            if (rowsChanged)
                rowsChanged();
            return true;
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (rowsChanged)
            rowsChanged();
    }

private:
    int m_height = 0;
};

} // namespace panel
