// SPDX-License-Identifier: MIT
#pragma once

#include "ui/panel/KeyedRows.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/VMRowWidget.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace panel {

// --- Group block ----------------------------------------------------------------------

class GroupBlockWidget : public QWidget {
    Q_OBJECT
public:
    GroupBlockWidget(const QString &name, QWidget *parent) : QWidget(parent), m_name(name)
    {
        setObjectName(QStringLiteral("group:") + name);
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);

        m_row = new RowButton(QStringLiteral("groupRow"), this);
        m_row->setAccessibleName(name);
        m_row->row()->setContentsMargins(0, 9, 0, 9);
        m_row->row()->setSpacing(10);
        m_chevron = new SymbolLabel(QSize(12, 12), 10, secondary(palette()));
        m_row->addToRow(m_chevron, 0, Qt::AlignVCenter);
        m_row->setExpandControl(m_chevron);
        m_symbol = new SymbolLabel(QSize(22, 18), 16, palette().color(QPalette::WindowText));
        m_row->addToRow(m_symbol, 0, Qt::AlignVCenter);
        auto *title = new ElidedLabel(QStringLiteral("groupName"));
        title->setFont(withWeight(bodyFont(), QFont::Medium));
        // The group's name is its key (an OS family, "Other"); only the catch-all one is a word.
        title->setTextIfChanged(shownName());
        m_row->addToRow(title, 1, Qt::AlignVCenter);
        m_count = plainLabel(QStringLiteral("groupCount"), QString(), bodyFont(), nullptr);
        setForeground(m_count, secondary(palette()));
        m_row->addToRow(m_count, 0, Qt::AlignVCenter);
        stack->addWidget(m_row);

        m_vmBox = new QWidget(this);
        m_vmBox->setObjectName(QStringLiteral("groupVMs"));
        m_vmLayout = new QVBoxLayout(m_vmBox);
        m_vmLayout->setContentsMargins(0, 0, 0, 0);
        m_vmLayout->setSpacing(3);
        m_vmBox->hide();
        stack->addWidget(m_vmBox);

        QObject::connect(m_row, &QAbstractButton::clicked, this, [this] { Q_EMIT toggled(m_name); });
    }

    void apply(const GroupModel &group, const std::function<VMRowModel(const ParallelsVM &)> &rowFor,
               const std::function<std::optional<QIcon>(const ParallelsVM &)> &iconFor)
    {
        m_chevron->setSymbol(group.chevron);
        m_chevron->setAccessibleName((group.expanded ? tr("Collapse %1") : tr("Expand %1")).arg(shownName()));
        m_row->setExpanded(group.expanded);
        m_symbol->setSymbol(group.symbol.isEmpty() ? QStringLiteral("desktopcomputer") : group.symbol);
        const QString count = QString::number(group.vms.size());
        if (m_count->text() != count)
            m_count->setText(count);

        // Rows exist only while the group is open; the ticks live in the controller.
        QList<ParallelsVM> shown = group.expanded ? group.vms : QList<ParallelsVM>{};
        QList<QString> ids;
        for (const ParallelsVM &vm : std::as_const(shown))
            ids.append(vm.id);
        const QStringList keys = rowKeys(ids, [](const QString &id) { return id; });
        m_rows.reconcile(m_vmLayout, keys, [this](const QString &key) {
            auto *row = new VMRowWidget(key, m_vmBox);
            connect(row, &VMRowWidget::ticked, this, &GroupBlockWidget::ticked);
            return row;
        });
        for (qsizetype i = 0; i < shown.size(); ++i)
            m_rows.row(keys.at(i))->apply(rowFor(shown.at(i)), shown.at(i), iconFor);
        m_vmBox->setVisible(!shown.isEmpty());
    }

Q_SIGNALS:
    // The header was clicked: the group opens or closes.
    void toggled(const QString &group);
    // A VM row's tick changed.
    void ticked(const QString &vmID, bool ticked);

private:
    QString shownName() const { return m_name == QLatin1String("Other") ? tr("Other") : m_name; }

    QString m_name;
    RowButton *m_row;
    SymbolLabel *m_chevron;
    SymbolLabel *m_symbol;
    QLabel *m_count;
    QWidget *m_vmBox;
    QVBoxLayout *m_vmLayout;
    KeyedRows<VMRowWidget> m_rows;
};

} // namespace panel
