// SPDX-License-Identifier: MIT
#pragma once

#include "ui/Accessibility.h"
#include "ui/panel/PanelRowModels.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace panel {

// --- VM row ---------------------------------------------------------------------------

class VMRowWidget : public QWidget {
    Q_OBJECT
public:
    explicit VMRowWidget(const QString &key, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("vm:") + key);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(22, 6, 0, 6);
        row->setSpacing(10);

        m_tick = new QCheckBox(this);
        m_tick->setObjectName(QStringLiteral("vmTick"));
        row->addWidget(m_tick, 0, Qt::AlignVCenter);

        m_icon = new QLabel(this);
        m_icon->setFixedSize(30, 30);
        m_icon->setAlignment(Qt::AlignCenter);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);

        auto *texts = new QWidget(this);
        auto *textStack = new QVBoxLayout(texts);
        textStack->setContentsMargins(0, 0, 0, 0);
        textStack->setSpacing(3);
        m_name = new ElidedLabel(QStringLiteral("vmName"), texts);
        QFont nameFont = bodyFont();
        nameFont.setPixelSize(13);
        m_name->setFont(withWeight(nameFont, QFont::Medium));
        textStack->addWidget(m_name);

        auto *statusLine = new QWidget(texts);
        auto *statusRow = new QHBoxLayout(statusLine);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(5);
        m_dot = new StatusDot(7, QStringLiteral("vmStatusDot"), statusLine);
        statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
        m_status = new ElidedLabel(QStringLiteral("vmStatus"), statusLine);
        m_status->setFont(captionFont());
        setForeground(m_status, secondary(palette()));
        statusRow->addWidget(m_status, 0, Qt::AlignVCenter);
        m_integrated = new ElidedLabel(QStringLiteral("vmIntegrated"), statusLine);
        m_integrated->setFont(captionFont());
        m_integrated->setText(tr("\u00B7 Integrated"));
        setForeground(m_integrated, green());
        m_integrated->hide();
        statusRow->addWidget(m_integrated, 0, Qt::AlignVCenter);
        statusRow->addStretch(1);
        textStack->addWidget(statusLine);

        row->addWidget(texts, 1, Qt::AlignVCenter);

        // Every way the box changes counts, not only a click: a screen reader toggles it
        // through its accessible action, which never clicks. The model's own changes are
        // made with the signal blocked (apply).
        QObject::connect(m_tick, &QAbstractButton::toggled, this,
                         [this](bool checked) { Q_EMIT ticked(m_model.id, checked); });
    }

    void apply(const VMRowModel &model, const ParallelsVM &vm,
               const std::function<std::optional<QIcon>(const ParallelsVM &)> &iconFor)
    {
        if (!m_drawn || vm != m_vm || model.symbol != m_model.symbol) {
            const std::optional<QIcon> icon = iconFor(vm);
            if (icon && !icon->isNull()) {
                m_icon->setPixmap(icon->pixmap(QSize(30, 30), devicePixelRatioF()));
                m_icon->setObjectName(QStringLiteral("vmIcon"));
                m_icon->setAccessibleName(accessibility::symbolWords(model.symbol));
                m_icon->setProperty(kSymbolProperty, QVariant());
            } else {
                m_icon->setPixmap(symbolPixmap(model.symbol, 20, secondary(palette()), devicePixelRatioF()));
                m_icon->setObjectName(model.symbol);
                m_icon->setAccessibleName(accessibility::symbolWords(model.symbol));
                m_icon->setProperty(kSymbolProperty, model.symbol);
            }
            m_vm = vm;
        }
        if (m_drawn && model == m_model)
            return;
        if (m_tick->isChecked() != model.ticked) {
            const QSignalBlocker quiet(m_tick);
            m_tick->setChecked(model.ticked);
        }
        m_tick->setAccessibleName(model.name);
        m_name->setTextIfChanged(model.name);
        m_dot->setDotColor(model.dot);
        m_dot->setAccessibleName(model.statusText);
        m_status->setTextIfChanged(model.statusText);
        m_integrated->setVisible(model.integrated);
        m_model = model;
        m_drawn = true;
    }

Q_SIGNALS:
    void ticked(const QString &vmID, bool ticked);

private:
    QCheckBox *m_tick;
    QLabel *m_icon;
    ElidedLabel *m_name;
    StatusDot *m_dot;
    ElidedLabel *m_status;
    ElidedLabel *m_integrated;
    VMRowModel m_model;
    ParallelsVM m_vm;
    bool m_drawn = false;
};

} // namespace panel
