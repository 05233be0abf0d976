#include "ui/VireoMenuView.h"

#include "app/VireoVMController.h"
#include "ui/PanelRowModels.h"
#include "ui/PanelWidgets.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kPanelWidth = 410;
constexpr int kMaxScrollHeight = 560;

void setForeground(QWidget *widget, const QColor &color)
{
    // Labels inside a row button paint with the button's text role, so set both.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel *plainLabel(const QString &objectName, const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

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

// Lists copied from the controller share their data until either side changes; the same
// data needs no element-by-element comparison.
template <typename T>
bool sameList(const QList<T> &a, const QList<T> &b)
{
    return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

} // namespace

bool VireoMenuView::DiscoveryInputs::operator==(const DiscoveryInputs &other) const
{
    return sameList(vms, other.vms) && selected == other.selected && sameList(servers, other.servers) &&
           expanded == other.expanded;
}

bool VireoMenuView::ServerInputs::operator==(const ServerInputs &other) const
{
    return sameList(servers, other.servers) && busy == other.busy && expanded == other.expanded;
}

namespace {
// The ids in exactly one of the two sets, added to `out`.
void addDifference(const QSet<QUuid> &a, const QSet<QUuid> &b, QSet<QUuid> &out)
{
    for (const QUuid &id : a)
        if (!b.contains(id))
            out.insert(id);
    for (const QUuid &id : b)
        if (!a.contains(id))
            out.insert(id);
}
} // namespace

namespace panel {

// --- Server row -----------------------------------------------------------------------

class ServerRowWidget : public QWidget {
public:
    explicit ServerRowWidget(const QString &key, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("server:") + key);
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);

        m_header = new RowButton(QStringLiteral("serverHeader"), this);
        m_header->row()->setContentsMargins(0, 8, 0, 8);
        m_header->row()->setSpacing(10);
        m_chevron = new SymbolLabel(QSize(12, 12), 10, secondary(palette()));
        m_header->addToRow(m_chevron, 0, Qt::AlignVCenter);
        m_dot = new StatusDot(9, QStringLiteral("serverStatusDot"));
        m_header->addToRow(m_dot, 0, Qt::AlignVCenter);
        auto *texts = new QWidget;
        auto *textStack = new QVBoxLayout(texts);
        textStack->setContentsMargins(0, 0, 0, 0);
        textStack->setSpacing(2);
        m_name = new ElidedLabel(QStringLiteral("serverName"), texts);
        m_name->setFont(withWeight(bodyFont(), QFont::Medium));
        m_status = new ElidedLabel(QStringLiteral("serverStatus"), texts);
        m_status->setFont(captionFont());
        setForeground(m_status, secondary(palette()));
        textStack->addWidget(m_name);
        textStack->addWidget(m_status);
        m_header->addToRow(texts, 1, Qt::AlignVCenter);
        stack->addWidget(m_header);

        m_actions = new QWidget(this);
        m_actions->setObjectName(QStringLiteral("serverActions"));
        m_actionsLayout = new QVBoxLayout(m_actions);
        m_actionsLayout->setContentsMargins(26, 0, 0, 8);
        m_actionsLayout->setSpacing(5);
        m_actions->hide();
        stack->addWidget(m_actions);

        QObject::connect(m_header, &QAbstractButton::clicked, this, [this] {
            if (onToggle)
                onToggle(m_model.server.id, m_model.expanded);
        });
    }

    // Draws the row for these inputs; nothing is done when they are what was drawn last.
    void refresh(const ServerDefinition &server, const VMStatus &status, bool busy, bool expanded)
    {
        if (m_drawn && busy == m_busy && expanded == m_model.expanded && status == m_drawnStatus &&
            server == m_model.server)
            return;
        m_drawnStatus = status;
        m_busy = busy;
        apply(serverRowModel(server, status, busy, expanded));
    }

    void apply(const ServerRowModel &model)
    {
        if (m_drawn && model == m_model)
            return;
        m_chevron->setSymbol(model.chevron);
        m_dot->setDotColor(model.dot);
        m_name->setTextIfChanged(model.name);
        m_status->setTextIfChanged(model.statusLabel);
        m_header->setAccessibleName(model.name);

        // A focused button that is disabled, hidden or deleted below would hand the focus
        // to whatever widget comes next in creation order, which may be another server's
        // button (and the scroll area would scroll to it). Park the focus on this row's
        // header while the buttons change, then settle it inside this row.
        QWidget *focus = window()->focusWidget();
        const qsizetype focusedButton = m_buttons.indexOf(qobject_cast<PlainButton *>(focus));
        const QString focusedLabel = focusedButton >= 0 ? m_buttons.at(focusedButton)->text() : QString();
        if (focusedButton >= 0)
            m_header->setFocus(Qt::OtherFocusReason);

        QStringList labels;
        for (const ActionButtonModel &action : model.actions)
            labels.append(action.label);
        if (labels != m_buttonLabels)
            rebuildButtons(model.actions, labels);
        for (qsizetype i = 0; i < model.actions.size(); ++i)
            m_buttons.at(i)->setEnabled(model.actions.at(i).enabled);
        const bool showActions = model.expanded && !model.actions.isEmpty();
        m_actions->setVisible(showActions);

        if (focusedButton >= 0 && showActions) {
            // The same button if it can still take the focus, else the next enabled one
            // below it, else the nearest one above; the header when none can.
            const qsizetype same = labels.indexOf(focusedLabel);
            const qsizetype from = same >= 0 ? same : std::min(focusedButton, m_buttons.size());
            PlainButton *target = nullptr;
            for (qsizetype i = from; i < m_buttons.size() && !target; ++i) {
                if (m_buttons.at(i)->isEnabled())
                    target = m_buttons.at(i);
            }
            for (qsizetype i = from - 1; i >= 0 && !target; --i) {
                if (m_buttons.at(i)->isEnabled())
                    target = m_buttons.at(i);
            }
            if (target)
                target->setFocus(Qt::OtherFocusReason);
        }

        m_model = model;
        m_drawn = true;
    }

    std::function<void(const QUuid &, bool wasExpanded)> onToggle;
    std::function<void(const ActionButtonModel &, const ServerDefinition &)> onAction;

private:
    void rebuildButtons(const QList<ActionButtonModel> &actions, const QStringList &labels)
    {
        QHash<QString, PlainButton *> existing;
        for (PlainButton *button : std::as_const(m_buttons)) {
            m_actionsLayout->removeWidget(button);
            existing.insert(button->text(), button);
        }
        m_buttons.clear();
        for (const ActionButtonModel &action : actions) {
            PlainButton *button = existing.take(action.label);
            if (!button) {
                button = new PlainButton(action.label, action.symbol, m_actions);
                const QString label = action.label;
                QObject::connect(button, &QAbstractButton::clicked, this, [this, label] { clicked(label); });
            }
            m_actionsLayout->addWidget(button);
            button->show();
            m_buttons.append(button);
        }
        qDeleteAll(existing);
        m_buttonLabels = labels;
    }

    void clicked(const QString &label)
    {
        for (const ActionButtonModel &action : std::as_const(m_model.actions)) {
            if (action.label == label && action.enabled && onAction) {
                // The record as the row was last drawn; copied, since the call may redraw.
                const ActionButtonModel chosen = action;
                const ServerDefinition server = m_model.server;
                onAction(chosen, server);
                return;
            }
        }
    }

    RowButton *m_header;
    SymbolLabel *m_chevron;
    StatusDot *m_dot;
    ElidedLabel *m_name;
    ElidedLabel *m_status;
    QWidget *m_actions;
    QVBoxLayout *m_actionsLayout;
    QList<PlainButton *> m_buttons;
    QStringList m_buttonLabels;
    ServerRowModel m_model;
    VMStatus m_drawnStatus;
    bool m_busy = false;
    bool m_drawn = false;
};

// --- VM row ---------------------------------------------------------------------------

class VMRowWidget : public QWidget {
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
        m_integrated->setText(QStringLiteral("\u00B7 Integrated"));
        setForeground(m_integrated, green());
        m_integrated->hide();
        statusRow->addWidget(m_integrated, 0, Qt::AlignVCenter);
        statusRow->addStretch(1);
        textStack->addWidget(statusLine);

        row->addWidget(texts, 1, Qt::AlignVCenter);

        QObject::connect(m_tick, &QAbstractButton::clicked, this, [this](bool checked) {
            if (onTick)
                onTick(m_model.id, checked);
        });
    }

    void apply(const VMRowModel &model, const ParallelsVM &vm, const std::function<std::optional<QIcon>(const ParallelsVM &)> &iconFor)
    {
        if (!m_drawn || vm != m_vm || model.symbol != m_model.symbol) {
            const std::optional<QIcon> icon = iconFor(vm);
            if (icon && !icon->isNull()) {
                m_icon->setPixmap(icon->pixmap(QSize(30, 30), devicePixelRatioF()));
                m_icon->setObjectName(QStringLiteral("vmIcon"));
                m_icon->setAccessibleName(QStringLiteral("vmIcon"));
                m_icon->setProperty(kSymbolProperty, QVariant());
            } else {
                m_icon->setPixmap(symbolPixmap(model.symbol, 20, secondary(palette()), devicePixelRatioF()));
                m_icon->setObjectName(model.symbol);
                m_icon->setAccessibleName(model.symbol);
                m_icon->setProperty(kSymbolProperty, model.symbol);
            }
            m_vm = vm;
        }
        if (m_drawn && model == m_model)
            return;
        if (m_tick->isChecked() != model.ticked)
            m_tick->setChecked(model.ticked);
        m_tick->setAccessibleName(model.name);
        m_name->setTextIfChanged(model.name);
        m_dot->setDotColor(model.dot);
        m_status->setTextIfChanged(model.statusText);
        m_integrated->setVisible(model.integrated);
        m_model = model;
        m_drawn = true;
    }

    std::function<void(const QString &, bool)> onTick;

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

// --- Group block ----------------------------------------------------------------------

class GroupBlockWidget : public QWidget {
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
        m_symbol = new SymbolLabel(QSize(22, 18), 16, palette().color(QPalette::WindowText));
        m_row->addToRow(m_symbol, 0, Qt::AlignVCenter);
        auto *title = new ElidedLabel(QStringLiteral("groupName"));
        title->setFont(withWeight(bodyFont(), QFont::Medium));
        title->setTextIfChanged(name);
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

        QObject::connect(m_row, &QAbstractButton::clicked, this, [this] {
            if (onToggle)
                onToggle(m_name);
        });
    }

    void apply(const GroupModel &group, const std::function<VMRowModel(const ParallelsVM &)> &rowFor,
               const std::function<std::optional<QIcon>(const ParallelsVM &)> &iconFor)
    {
        m_chevron->setSymbol(group.chevron);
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
        reconcileRows(m_vmLayout, keys, m_rows, m_order, [this](const QString &key) {
            auto *row = new VMRowWidget(key, m_vmBox);
            row->onTick = [this](const QString &id, bool ticked) {
                if (onTick)
                    onTick(id, ticked);
            };
            return row;
        });
        for (qsizetype i = 0; i < shown.size(); ++i)
            m_rows.value(keys.at(i))->apply(rowFor(shown.at(i)), shown.at(i), iconFor);
        m_vmBox->setVisible(!shown.isEmpty());
    }

    std::function<void(const QString &)> onToggle;
    std::function<void(const QString &, bool)> onTick;

private:
    QString m_name;
    RowButton *m_row;
    SymbolLabel *m_chevron;
    SymbolLabel *m_symbol;
    QLabel *m_count;
    QWidget *m_vmBox;
    QVBoxLayout *m_vmLayout;
    QHash<QString, VMRowWidget *> m_rows;
    QStringList m_order;
};

// --- Error alert ----------------------------------------------------------------------

// An alert drawn inside the panel over its content. The panel is a popup window; a
// separate alert window would take the focus away and close it.
class ErrorAlert : public QWidget {
public:
    explicit ErrorAlert(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("errorAlert"));
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);

        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        outer->addStretch(1);

        m_card = new QWidget(this);
        m_card->setObjectName(QStringLiteral("alertCard"));
        m_card->setAutoFillBackground(true);
        m_card->setBackgroundRole(QPalette::Window);
        auto *card = new QVBoxLayout(m_card);
        card->setContentsMargins(16, 16, 16, 16);
        card->setSpacing(8);
        auto *icon = new SymbolLabel(QSize(32, 32), 32, QColor(255, 149, 0), m_card);
        icon->setSymbol(QStringLiteral("exclamationmark.triangle"));
        card->addWidget(icon, 0, Qt::AlignHCenter);
        m_title = plainLabel(QStringLiteral("alertTitle"), QStringLiteral("VireoToolbar"), headlineFont(), m_card);
        m_title->setAlignment(Qt::AlignHCenter);
        card->addWidget(m_title);
        m_message = plainLabel(QStringLiteral("alertMessage"), QString(), captionFont(), m_card);
        QFont messageFont = bodyFont();
        messageFont.setPixelSize(11);
        m_message->setFont(messageFont);
        m_message->setAlignment(Qt::AlignHCenter);
        m_message->setWordWrap(true);
        m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->addWidget(m_message);
        m_ok = new QPushButton(QStringLiteral("OK"), m_card);
        m_ok->setObjectName(QStringLiteral("OK"));
        m_ok->setDefault(true);
        card->addWidget(m_ok);
        outer->addWidget(m_card);
        outer->addStretch(1);

        QObject::connect(m_ok, &QAbstractButton::clicked, this, [this] { dismiss(); });
        hide();
    }

    void setMessage(const QString &message)
    {
        const QString shown = alertText(message);
        if (m_message->text() != shown)
            m_message->setText(shown);
    }

    // What the alert shows of a message: all of it up to kAlertCharacters, else that
    // many and "…". A failing prlctl may print megabytes, and a word-wrapped label lays
    // out all it holds on the main thread (100,000 characters took minutes); the full
    // text stays in lastError.
    static constexpr qsizetype kAlertCharacters = 1000;
    static QString alertText(const QString &message)
    {
        if (message.size() <= kAlertCharacters)
            return message;
        qsizetype cut = kAlertCharacters;
        if (message.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        return message.left(cut) + QChar(0x2026);
    }
    QString message() const { return m_message->text(); }
    QPushButton *okButton() const { return m_ok; }

    std::function<void()> onDismiss;

    void dismiss()
    {
        if (onDismiss) {
            const auto dismissed = onDismiss;
            dismissed();
        }
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            dismiss();
            return;
        default:
            // Nothing below the alert takes keys while it is up.
            event->accept();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor veil = palette().color(QPalette::Window);
        veil.setAlphaF(0.75f);
        painter.fillRect(rect(), veil);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(m_card->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5));
    }

    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QWidget *m_card;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_ok;
};

} // namespace panel

using namespace panel;

// --- VireoMenuView --------------------------------------------------------------------

VireoMenuView::VireoMenuView(VireoVMController &controller, std::function<void()> openSettings,
                             std::function<void()> quit, QWidget *parent)
    : QWidget(parent), m_vm(controller), m_openSettings(std::move(openSettings)), m_quit(std::move(quit))
{
    setObjectName(QStringLiteral("VireoMenuView"));
    setFixedWidth(kPanelWidth);
    setFont(bodyFont());

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    buildHeader(frame);
    frame->addWidget(new Divider(QStringLiteral("headerDivider"), this));
    buildContent(frame);
    frame->addWidget(new Divider(QStringLiteral("footerTopDivider"), this));
    buildFooter(frame);

    m_alert = new ErrorAlert(this);
    m_alert->onDismiss = [this] { dismissAlert(); };

    connect(&m_vm, &VireoVMController::serverChanged, this, [this](const QUuid &id) {
        // With no rows drawn the next redraw walks them all anyway.
        if (m_serversDrawn)
            m_changedServers.insert(id);
    });
    connect(&m_vm, &VireoVMController::changed, this, &VireoMenuView::scheduleRedraw);
    redraw();
}

VireoMenuView::~VireoMenuView() = default;

void VireoMenuView::buildHeader(QVBoxLayout *frame)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("panelHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);

    auto *symbol = new SymbolLabel(QSize(18, 18), 16, blue(), header);
    symbol->setSymbol(QStringLiteral("server.rack"));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(plainLabel(QStringLiteral("panelTitle"), QStringLiteral("VireoToolbar"), headlineFont(), header), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);

    m_spinner = new Spinner(header);
    m_spinner->hide();
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);

    m_refresh = new QToolButton(header);
    const QString refreshSymbol = QStringLiteral("arrow.clockwise");
    m_refresh->setObjectName(refreshSymbol);
    m_refresh->setAccessibleName(refreshSymbol);
    m_refresh->setProperty(kSymbolProperty, refreshSymbol);
    m_refresh->setIcon(symbolIcon(refreshSymbol));
    m_refresh->setIconSize(QSize(16, 16));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_refresh->setToolTip(QStringLiteral("Refresh Parallels virtual machines"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { startDiscovery(); });
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);

    frame->addWidget(header);
}

void VireoMenuView::buildContent(QVBoxLayout *frame)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("panelScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("panelContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(14, 10, 14, 10);
    content->setSpacing(4);

    // Discovery section.
    auto *discovery = new QWidget(m_content);
    discovery->setObjectName(QStringLiteral("discoverySection"));
    auto *section = new QVBoxLayout(discovery);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);

    auto *titleRow = new QWidget(discovery);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    auto *title = new ElidedLabel(QStringLiteral("discoveryTitle"), titleRow);
    title->setFont(withWeight(captionFont(), QFont::DemiBold));
    title->setTextIfChanged(QStringLiteral("PARALLELS VIRTUAL MACHINES"));
    m_discoveryTitle = title;
    setForeground(title, secondary(palette()));
    titleLayout->addWidget(title, 1);
    m_discoveryCount = plainLabel(QStringLiteral("discoveryCount"), QStringLiteral("0"), captionFont(), titleRow);
    setForeground(m_discoveryCount, secondary(palette()));
    titleLayout->addWidget(m_discoveryCount);
    section->addWidget(titleRow);

    m_empty = new QWidget(discovery);
    m_empty->setObjectName(QStringLiteral("discoveryEmpty"));
    m_empty->setFixedHeight(120);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(4);
    emptyLayout->addStretch(1);
    auto *emptySymbol = new SymbolLabel(QSize(40, 36), 36, secondary(palette()), m_empty);
    emptySymbol->setSymbol(QStringLiteral("desktopcomputer"));
    emptyLayout->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    auto *emptyTitle = plainLabel(QStringLiteral("emptyTitle"), QStringLiteral("No Virtual Machines"),
                                  withWeight(title3Font(), QFont::DemiBold), m_empty);
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(emptyTitle);
    auto *emptyDescription = plainLabel(QStringLiteral("emptyDescription"),
                                        QStringLiteral("Refresh to discover Parallels virtual machines."),
                                        bodyFont(), m_empty);
    emptyDescription->setAlignment(Qt::AlignHCenter);
    m_emptyDescription = emptyDescription;
    emptyDescription->setWordWrap(true);
    setForeground(emptyDescription, secondary(palette()));
    emptyLayout->addWidget(emptyDescription);
    emptyLayout->addStretch(1);
    section->addWidget(m_empty);

    m_groupsBox = new QWidget(discovery);
    m_groupsBox->setObjectName(QStringLiteral("discoveryGroups"));
    m_groupsLayout = new QVBoxLayout(m_groupsBox);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(8);
    section->addWidget(m_groupsBox);

    m_selectionDivider = paddedDivider(QStringLiteral("selectionDivider"), 6, discovery);
    section->addWidget(m_selectionDivider);

    m_selectionBar = new QWidget(discovery);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    auto *bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_selectionCount = plainLabel(QStringLiteral("selectionCount"), QString(), captionFont(), m_selectionBar);
    setForeground(m_selectionCount, secondary(palette()));
    bar->addWidget(m_selectionCount);
    bar->addStretch(1);
    m_selectAll = new QPushButton(QStringLiteral("Select All"), m_selectionBar);
    m_selectAll->setObjectName(QStringLiteral("Select All"));
    m_selectAll->setAutoDefault(false);
    bar->addWidget(m_selectAll);
    m_clear = new QPushButton(QStringLiteral("Clear"), m_selectionBar);
    m_clear->setObjectName(QStringLiteral("Clear"));
    m_clear->setAutoDefault(false);
    bar->addWidget(m_clear);
    section->addWidget(m_selectionBar);

    m_integrate = new ProminentButton(QStringLiteral("Integrate Selected"), QStringLiteral("plus.circle.fill"), discovery);
    section->addWidget(m_integrate);

    connect(m_selectAll, &QPushButton::clicked, this, [this] { m_vm.selectAllDiscoveredVMs(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_vm.setSelectedVMIDs({}); });
    connect(m_integrate, &QAbstractButton::clicked, this, [this] { m_vm.integrateSelectedVMs(); });

    content->addWidget(discovery);
    content->addWidget(paddedDivider(QStringLiteral("sectionDivider"), 10, m_content));

    // Integrated servers section.
    auto *servers = new QWidget(m_content);
    servers->setObjectName(QStringLiteral("serversSection"));
    auto *serversLayout = new QVBoxLayout(servers);
    serversLayout->setContentsMargins(0, 0, 0, 0);
    serversLayout->setSpacing(8);
    auto *serversTitle = new ElidedLabel(QStringLiteral("serversTitle"), servers);
    serversTitle->setFont(withWeight(captionFont(), QFont::DemiBold));
    serversTitle->setTextIfChanged(QStringLiteral("INTEGRATED SERVERS"));
    setForeground(serversTitle, secondary(palette()));
    serversLayout->addWidget(serversTitle);
    m_serverRowsBox = new QWidget(servers);
    m_serverRowsBox->setObjectName(QStringLiteral("serverRows"));
    m_serverRowsLayout = new QVBoxLayout(m_serverRowsBox);
    m_serverRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_serverRowsLayout->setSpacing(8);
    serversLayout->addWidget(m_serverRowsBox);
    content->addWidget(servers);
    content->addStretch(1);

    m_scroll->setWidget(m_content);
    m_content->installEventFilter(this);
    // Rows scrolled under a pointer that stands still: the hover look goes with the pointer.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { panel::followPointer(m_content); }, Qt::QueuedConnection);
    frame->addWidget(m_scroll);
}

void VireoMenuView::buildFooter(QVBoxLayout *frame)
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("panelFooter"));
    auto *stack = new QVBoxLayout(footer);
    stack->setContentsMargins(16, 10, 16, 10);
    stack->setSpacing(2);

    auto *openParallels = new PlainButton(QStringLiteral("Open Parallels Desktop"), QStringLiteral("macwindow"), footer);
    auto *settings = new PlainButton(QStringLiteral("Settings\u2026"), QStringLiteral("gearshape"), footer);
    auto *quit = new PlainButton(QStringLiteral("Quit VireoToolbar"), QStringLiteral("xmark"), footer);
    stack->addWidget(openParallels);
    m_openApplication = openParallels;
    stack->addWidget(settings);
    stack->addWidget(new Divider(QStringLiteral("footerDivider"), footer));
    stack->addWidget(quit);

    connect(openParallels, &QAbstractButton::clicked, this, [this] { m_vm.openParallelsDesktop(); });
    connect(settings, &QAbstractButton::clicked, this, [this] {
        // A copy: the callback may replace or tear down what holds it.
        const auto open = m_openSettings;
        if (open)
            open();
    });
    connect(quit, &QAbstractButton::clicked, this, [this] {
        const auto quitNow = m_quit;
        if (quitNow)
            quitNow();
    });

    frame->addWidget(footer);
}

bool VireoMenuView::alertShown() const
{
    return !m_alert->isHidden();
}

void VireoMenuView::panelAppeared()
{
    redraw();
    startDiscovery();
}

void VireoMenuView::startDiscovery()
{
    // Runs on the next turn and is not waited for; discoverVMs drops the request itself
    // while a run is in progress. The controller outlives the request or cancels it.
    VireoVMController *controller = &m_vm;
    startOnNextTurn(controller, [](VireoVMController &vm) { return vm.discoverVMs(); });
}

void VireoMenuView::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawPending = false;
        // A closed panel is brought up to date when it is shown again.
        if (!isVisible()) {
            m_dirty = true;
            return;
        }
        redraw();
    });
}

void VireoMenuView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        redraw();
    else
        updateHeights();
}

void VireoMenuView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Not at once: the hide may come from a click inside one of the rows.
    if (m_releasePending)
        return;
    m_releasePending = true;
    QTimer::singleShot(0, this, [this] {
        m_releasePending = false;
        if (!isVisible())
            releaseRows();
    });
}

void VireoMenuView::releaseRows()
{
    // A closed panel holds no row widgets (hundreds of servers would keep megabytes of
    // them); expandedServers and expandedGroups stay, so the rows come back as they were.
    if (m_serverRows.isEmpty() && m_groups.isEmpty())
        return;
    m_released = true;
    for (panel::ServerRowWidget *row : std::as_const(m_serverRows)) {
        m_serverRowsLayout->removeWidget(row);
        delete row;
    }
    m_serverRows.clear();
    m_serverOrder.clear();
    m_serverRowList.clear();
    m_serverPositions.clear();
    m_changedServers.clear();
    m_serversDrawn.reset();
    for (panel::GroupBlockWidget *block : std::as_const(m_groups)) {
        m_groupsLayout->removeWidget(block);
        delete block;
    }
    m_groups.clear();
    m_groupOrder.clear();
    m_discoveryDrawn.reset();
    m_dirty = true;
#if defined(__GLIBC__)
    // The rows were thousands of small blocks among others still in use; without this the
    // C library keeps their pages and the process stays as large as with the panel open.
    malloc_trim(0);
#endif
}

void VireoMenuView::redraw()
{
    m_dirty = false;
    m_released = false;
    ++m_redraws;
    redrawHeader();
    const bool discoveryRows = redrawDiscovery();
    const bool serverRows = redrawServers();
    redrawAlert();
    // Measuring lays out the whole content, hundreds of rows; a status change that keeps
    // every row's size does not need it. A row whose size does change (an open row whose
    // buttons change) asks for a new layout itself, which the event filter follows.
    redrawBackendTexts();
    if (discoveryRows || serverRows || !isVisible())
        updateHeights();
}

void VireoMenuView::redrawBackendTexts()
{
    const BackendTexts texts = m_vm.backendTexts();
    const bool application = m_vm.hasHypervisorApplication();
    const QString drawn = QStringList{texts.sectionTitle, texts.emptyDescription, texts.refreshToolTip,
                                      texts.applicationLabel, application ? QStringLiteral("1") : QStringLiteral("0")}
                              .join(QChar(0));
    if (drawn == m_textsDrawn)
        return;
    m_textsDrawn = drawn;
    static_cast<ElidedLabel *>(m_discoveryTitle)->setTextIfChanged(texts.sectionTitle);
    m_emptyDescription->setText(texts.emptyDescription);
    m_refresh->setToolTip(texts.refreshToolTip);
    // Object and accessible names follow the label, as for every footer button.
    m_openApplication->setText(texts.applicationLabel);
    m_openApplication->setObjectName(texts.applicationLabel);
    m_openApplication->setAccessibleName(texts.applicationLabel);
    m_openApplication->setVisible(application);
}

void VireoMenuView::redrawHeader()
{
    const bool discovering = m_vm.discovering();
    m_spinner->setVisible(discovering);
    m_refresh->setEnabled(!discovering);
}

bool VireoMenuView::redrawDiscovery()
{
    DiscoveryInputs inputs{m_vm.discoveredVMs(), m_vm.selectedVMIDs(), m_vm.servers(), expandedGroups};
    if (m_discoveryDrawn && *m_discoveryDrawn == inputs) {
        // Keep the controller's current copies, so the next comparison is by identity again
        // (the controller may have detached its lists from ours without changing them).
        m_discoveryDrawn = std::move(inputs);
        return false;
    }

    const QList<ParallelsVM> &vms = inputs.vms;
    m_discoveryCount->setText(QString::number(vms.size()));
    const bool empty = vms.isEmpty();
    m_empty->setVisible(empty);
    m_selectionDivider->setVisible(!empty);
    m_selectionBar->setVisible(!empty);
    m_integrate->setVisible(!empty);

    const QList<GroupModel> groups = discoveryGroups(vms, expandedGroups);
    QStringList names;
    for (const GroupModel &group : groups)
        names.append(group.name);
    reconcileRows(m_groupsLayout, names, m_groups, m_groupOrder, [this](const QString &name) {
        auto *block = new GroupBlockWidget(name, m_groupsBox);
        block->onToggle = [this](const QString &group) { toggleGroup(group); };
        block->onTick = [this](const QString &id, bool ticked) { setTick(id, ticked); };
        return block;
    });
    const QSet<QString> &selected = inputs.selected;
    const auto rowFor = [this, &selected](const ParallelsVM &vm) {
        return vmRowModel(vm, selected.contains(vm.id), m_vm.isIntegrated(vm));
    };
    const auto iconFor = [this](const ParallelsVM &vm) { return m_vm.vmIcon(vm); };
    for (const GroupModel &group : groups)
        m_groups.value(group.name)->apply(group, rowFor, iconFor);
    m_groupsBox->setVisible(!groups.isEmpty());

    const SelectionBarModel bar = selectionBarModel(selected.size());
    m_selectionCount->setText(bar.countText);
    m_selectAll->setEnabled(bar.selectAllEnabled);
    m_clear->setEnabled(bar.clearEnabled);
    m_integrate->setEnabled(bar.integrateEnabled);

    m_discoveryDrawn = std::move(inputs);
    return true;
}

bool VireoMenuView::redrawServers()
{
    ServerInputs inputs{m_vm.servers(), m_vm.busyServers(), expandedServers};
    const QList<ServerDefinition> &servers = inputs.servers;
    QSet<QUuid> changed;
    changed.swap(m_changedServers);
    if (m_serversDrawn && changed.isEmpty() && *m_serversDrawn == inputs) {
        m_serversDrawn = std::move(inputs);
        return false;
    }

    // A status pass leaves the list alone: then the rows stay where they are, and only
    // those of servers whose status, busy mark or expansion changed are looked at.
    const bool everyRow = !m_serversDrawn || !sameList(m_serversDrawn->servers, servers);
    bool resized = everyRow;
    if (everyRow) {
        QList<QUuid> ids;
        ids.reserve(servers.size());
        for (const ServerDefinition &server : servers)
            ids.append(server.id);
        const QStringList keys = rowKeys(ids, [](const QUuid &id) { return uuidText(id); });
        reconcileRows(m_serverRowsLayout, keys, m_serverRows, m_serverOrder, [this](const QString &key) {
            auto *row = new ServerRowWidget(key, m_serverRowsBox);
            row->onToggle = [this](const QUuid &id, bool wasExpanded) { toggleServer(id, wasExpanded); };
            row->onAction = [this](const ActionButtonModel &action, const ServerDefinition &server) {
                runAction(action, server);
            };
            return row;
        });
        m_serverRowList.clear();
        for (const QString &key : std::as_const(m_serverOrder))
            m_serverRowList.append(m_serverRows.value(key));
        m_serverPositions.clear();
        for (qsizetype i = 0; i < servers.size(); ++i)
            m_serverPositions[servers.at(i).id].append(i);
    } else {
        if (!(m_serversDrawn->busy == inputs.busy))
            addDifference(m_serversDrawn->busy, inputs.busy, changed);
        if (!(m_serversDrawn->expanded == inputs.expanded)) {
            addDifference(m_serversDrawn->expanded, inputs.expanded, changed);
            resized = true;
        }
    }

    const auto refreshAt = [&](qsizetype i) {
        const ServerDefinition &server = servers.at(i);
        ++m_serverRowRefreshes;
        m_serverRowList.at(i)->refresh(server, m_vm.statusFor(server.id), inputs.busy.contains(server.id),
                                      expandedServers.contains(server.id));
    };
    if (everyRow) {
        for (qsizetype i = 0; i < servers.size(); ++i)
            refreshAt(i);
    } else {
        for (const QUuid &id : std::as_const(changed)) {
            auto it = m_serverPositions.constFind(id);
            if (it == m_serverPositions.cend())
                continue;
            for (qsizetype i : *it)
                refreshAt(i);
        }
    }
    m_serverRowsBox->setVisible(!servers.isEmpty());

    m_serversDrawn = std::move(inputs);
    return resized;
}

void VireoMenuView::redrawAlert()
{
    const std::optional<QString> &error = m_vm.lastError();
    if (error) {
        m_alert->setMessage(*error);
        if (m_alert->isHidden()) {
            m_focusBeforeAlert = focusWidget();
            m_alert->setGeometry(rect());
            m_alert->show();
            m_alert->raise();
            m_alert->okButton()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!m_alert->isHidden()) {
        hideAlert();
    }
}

void VireoMenuView::updateHeights()
{
    // Rows released while closed would measure an empty panel; the size stays what it
    // was until they are made again.
    if (m_released)
        return;
    // The scrolling area is as high as its content, up to the limit; beyond it, it scrolls.
    // Sizes come out right only once the style has seen the widgets, which before the first
    // show it has not; the host sizes its window before showing it.
    ensurePolished();
    if (!isVisible()) {
        // Hidden widgets get no layout requests, so cached size hints of rows whose parts
        // were shown or hidden are stale: drop them all before measuring.
        const QList<QWidget *> all = m_content->findChildren<QWidget *>();
        for (QWidget *widget : all)
            widget->updateGeometry();
    }
    m_content->layout()->activate();
    const int contentHeight = m_content->layout()->sizeHint().height();
    const int scrollHeight = qMin(kMaxScrollHeight, contentHeight);
    if (m_scroll->height() != scrollHeight || m_scroll->minimumHeight() != scrollHeight)
        m_scroll->setFixedHeight(scrollHeight);
    layout()->activate();
    const int height = layout()->sizeHint().height();
    if (height != m_lastHeight) {
        m_lastHeight = height;
        setFixedHeight(height);
        Q_EMIT contentSizeChanged();
    }
}

bool VireoMenuView::eventFilter(QObject *watched, QEvent *event)
{
    // Nested rows change size after the redraw too (fonts, late layouts): follow them.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { updateHeights(); });
    return QWidget::eventFilter(watched, event);
}

void VireoMenuView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_alert->setGeometry(rect());
}

void VireoMenuView::keyPressEvent(QKeyEvent *event)
{
    if (alertShown() && event->key() == Qt::Key_Escape) {
        event->accept();
        dismissAlert();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VireoMenuView::toggleGroup(const QString &name)
{
    if (expandedGroups.contains(name))
        expandedGroups.remove(name);
    else
        expandedGroups.insert(name);
    scheduleRedraw();
}

void VireoMenuView::toggleServer(const QUuid &id, bool wasExpanded)
{
    if (wasExpanded)
        expandedServers.remove(id);
    else
        expandedServers.insert(id);
    scheduleRedraw();
}

void VireoMenuView::setTick(const QString &vmID, bool ticked)
{
    QSet<QString> selected = m_vm.selectedVMIDs();
    if (ticked)
        selected.insert(vmID);
    else
        selected.remove(vmID);
    m_vm.setSelectedVMIDs(std::move(selected));
}

void VireoMenuView::runAction(const ActionButtonModel &action, const ServerDefinition &server)
{
    switch (action.kind) {
    case ActionButtonModel::Kind::power: {
        const QStringList arguments = action.powerArguments;
        m_vm.powerAction(server, arguments);
        break;
    }
    case ActionButtonModel::Kind::ssh:
        m_vm.openSSHInTerminal(server);
        break;
    case ActionButtonModel::Kind::mailpit:
        m_vm.openMailpit(server);
        break;
    }
}

void VireoMenuView::dismissAlert()
{
    hideAlert();
    m_vm.setLastError(std::nullopt);
}

void VireoMenuView::hideAlert()
{
    // The focus goes back before the alert hides: a hidden focus widget hands the focus
    // to the next one in creation order and the scroll area would scroll there.
    QWidget *back = m_focusBeforeAlert;
    if (back && (!back->isEnabled() || !back->isVisibleTo(this)))
        back = nullptr;
    if (back)
        back->setFocus(Qt::OtherFocusReason);
    else if (m_alert->isAncestorOf(window()->focusWidget()))
        window()->focusWidget()->clearFocus();
    m_alert->hide();
    m_focusBeforeAlert = nullptr;
}
