// SPDX-License-Identifier: MIT
#include "ui/panel/VireoMenuView.h"

// How the panel is put together: its frame, header, content and footer.

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "ui/panel/ConnectionSection.h"
#include "ui/panel/ErrorAlert.h"
#include "ui/panel/PanelText.h"
#include "ui/panel/PanelWidgets.h"
#include "ui/panel/ServerRowWidget.h"
#include "ui/ServerCommands.h"
#include "ui/Symbols.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace panel;

namespace {

constexpr int kPanelWidth = 410;

} // namespace

VireoMenuView::VireoMenuView(VireoVMController &controller, ServerCommandTable *commands, QWidget *parent)
    : QWidget(parent), m_vm(controller), m_commands(commands)
{
    if (!m_commands) {
        // A panel on its own: its rows' actions remember browser ports in the controller's store.
        const auto &store = m_vm.environment().defaults;
        m_commands = new ServerCommandTable(m_vm, store ? std::make_shared<Preferences>(store) : nullptr, this);
    }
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
    connect(m_alert, &ErrorAlert::dismissed, this, &VireoMenuView::dismissAlert);

    connect(&m_vm, &VireoVMController::serverChanged, this, [this](const QUuid &id) {
        // With no rows drawn the next redraw walks them all anyway.
        if (m_serversDrawn)
            m_changedServers.insert(id);
    });
    connect(&m_vm, &VireoVMController::connectionsChanged, this, [this] {
        // A server's row names its connection when it is not the first: every row may read
        // differently now, though no status changed.
        if (m_serversDrawn)
            for (const ServerDefinition &server : m_vm.servers())
                m_changedServers.insert(server.id);
    });
    connect(&m_vm, &VireoVMController::changed, this, &VireoMenuView::scheduleRedraw);
    // The controller's message says what failed, not for which server: the alert adds it.
    connect(&m_vm, &VireoVMController::powerActionEnded, this,
            [this](const ServerDefinition &server, const auto &, const std::optional<QString> &error) {
                if (error)
                    m_lastFailure = Failure{*error, server.name};
            });
    redraw();
}

VireoMenuView::~VireoMenuView() = default;

void VireoMenuView::buildHeader(QVBoxLayout *frame)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("panelHeader"));
    auto *row = new QHBoxLayout(header);
    m_headerRow = row;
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
    m_refresh->setAccessibleName(tr("Refresh"));
    m_refresh->setProperty(kSymbolProperty, refreshSymbol);
    m_refresh->setIcon(symbolIcon(refreshSymbol));
    m_refresh->setIconSize(QSize(16, 16));
    m_refresh->setAutoRaise(true);
    m_refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_refresh->setToolTip(tr("Refresh Parallels virtual machines"));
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

    // The first connection's VM section; the further connections' follow in a box of
    // their own.
    auto *first = new ConnectionSection(m_vm, 0, m_content, &expandedGroups);
    connect(first, &ConnectionSection::redrawWanted, this, &VireoMenuView::scheduleRedraw);
    m_sections.append(first);
    content->addWidget(first);
    auto *connectionSections = new QWidget(m_content);
    connectionSections->setObjectName(QStringLiteral("connectionSections"));
    m_connectionSectionsLayout = new QVBoxLayout(connectionSections);
    m_connectionSectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_connectionSectionsLayout->setSpacing(8);
    content->addWidget(connectionSections);
    content->addWidget(paddedDivider(QStringLiteral("sectionDivider"), 10, m_content));

    // Integrated servers section.
    auto *servers = new QWidget(m_content);
    servers->setObjectName(QStringLiteral("serversSection"));
    auto *serversLayout = new QVBoxLayout(servers);
    serversLayout->setContentsMargins(0, 0, 0, 0);
    serversLayout->setSpacing(8);
    auto *serversTitle = new ElidedLabel(QStringLiteral("serversTitle"), servers);
    serversTitle->setFont(withWeight(captionFont(), QFont::DemiBold));
    serversTitle->setTextIfChanged(tr("INTEGRATED SERVERS"));
    setForeground(serversTitle, secondary(palette()));
    serversLayout->addWidget(serversTitle);
    m_serverRowsBox = new LazyRowsBox(servers);
    m_serverRowsBox->setObjectName(QStringLiteral("serverRows"));
    m_serverRowsBox->rowsChanged = [this] {
        if (!m_released)
            placeServerRows();
    };
    serversLayout->addWidget(m_serverRowsBox);
    m_noServersHint = plainLabel(QStringLiteral("noServersHint"), QString(), bodyFont(), servers);
    m_noServersHint->setWordWrap(true);
    setForeground(m_noServersHint, secondary(palette()));
    m_noServersHint->hide();
    serversLayout->addWidget(m_noServersHint);
    content->addWidget(servers);
    content->addStretch(1);

    m_scroll->setWidget(m_content);
    m_content->installEventFilter(this);
    // Rows scrolled under a pointer that stands still: the hover look goes with the pointer.
    connect(
        m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { panel::followPointer(m_content); },
        Qt::QueuedConnection);
    // A row being scrolled into view follows the scroll range; any other scroll ends that.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { revealServer(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_revealing)
            m_revealServer.reset();
    });
    // Rows scrolling in are made before the scrolled content is painted.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_released)
            placeServerRows();
    });
    frame->addWidget(m_scroll);
}

void VireoMenuView::buildFooter(QVBoxLayout *frame)
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("panelFooter"));
    auto *stack = new QVBoxLayout(footer);
    stack->setContentsMargins(16, 10, 16, 10);
    stack->setSpacing(2);

    auto *openParallels = new PlainButton(tr("Open Parallels Desktop"), QStringLiteral("macwindow"), footer);
    auto *settings = new PlainButton(tr("Settings\u2026"), QStringLiteral("gearshape"), footer);
    auto *preferences = new PlainButton(tr("Preferences\u2026"), QStringLiteral("gearshape"), footer);
    auto *quit = new PlainButton(tr("Quit VireoToolbar"), QStringLiteral("xmark"), footer);
    stack->addWidget(openParallels);
    m_openApplication = openParallels;
    stack->addWidget(settings);
    stack->addWidget(preferences);
    stack->addWidget(new Divider(QStringLiteral("footerDivider"), footer));
    stack->addWidget(quit);

    connect(openParallels, &QAbstractButton::clicked, this, [this] { m_vm.openParallelsDesktop(); });
    connect(settings, &QAbstractButton::clicked, this, &VireoMenuView::settingsRequested);
    connect(preferences, &QAbstractButton::clicked, this, &VireoMenuView::preferencesRequested);
    connect(quit, &QAbstractButton::clicked, this, &VireoMenuView::quitRequested);

    frame->addWidget(footer);
}

namespace {

// The header's button for an action with a menu. Qt's tool button draws the menu arrow in
// its bottom right corner without making room for it, over the end of the text; this one
// is wider by the arrow. A popup menu holds the pointer, so the button never hears it
// leave: when the menu closes elsewhere, the hover frame would stay drawn.
class HeaderMenuButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        if (menu()) {
            QStyleOptionToolButton option;
            initStyleOption(&option);
            size.rwidth() += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
        }
        return size;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    void menuClosed()
    {
        if (!rect().contains(mapFromGlobal(QCursor::pos())))
            setAttribute(Qt::WA_UnderMouse, false);
        update();
    }
};

} // namespace

void VireoMenuView::addHeaderAction(QAction *action)
{
    auto *button = new HeaderMenuButton(m_headerRow->parentWidget());
    button->setObjectName(action->objectName().isEmpty() ? action->text() : action->objectName());
    // The button shows the action rather than taking it as its default action: with a
    // default action that has a menu, the button's menu() stays empty.
    button->setText(action->text());
    button->setIcon(action->icon());
    button->setToolTip(action->toolTip() == action->text() ? QString() : action->toolTip());
    button->setAccessibleName(action->text());
    button->setEnabled(action->isEnabled());
    button->setAutoRaise(true);
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    connect(action, &QAction::changed, button, [button, action] {
        button->setText(action->text());
        button->setAccessibleName(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    });
    if (QMenu *menu = action->menu()) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        connect(menu, &QMenu::aboutToHide, button, [button] {
            // After the menu has gone, where the pointer then is counts.
            QTimer::singleShot(0, button, [button] { button->menuClosed(); });
        });
    } else {
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
    }
    // After the title's stretch and the header actions before it: spinner and refresh stay last.
    const int at = m_headerRow->indexOf(m_spinner);
    m_headerRow->insertWidget(at < 0 ? m_headerRow->count() : at, button, 0, Qt::AlignVCenter);
}
