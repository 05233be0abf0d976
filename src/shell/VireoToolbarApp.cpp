// SPDX-License-Identifier: MIT
#include "shell/VireoToolbarApp.h"

#include "shell/TrayHost.h"
#include "shell/TrayIcon.h"
#include "shell/DesktopNotifier.h"

#include "app/Preferences.h"
#include "app/PreferredTerminalWorkspace.h"
#include "app/VireoVMController.h"
#include "core/Logging.h"
#include "launchers/TerminalChoice.h"
#include "ui/CredentialDialog.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerContextMenu.h"
#include "ui/ServerEditor.h" // SettingsView.h needs it complete (QPointer<ServerEditor>)
#include "ui/SettingsView.h"
#include "ui/panel/VireoMenuView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QBackingStore>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

const char *const kStatusLabel = QT_TRANSLATE_NOOP("VireoToolbarApp", "Server status");

// A click on the tray item while the panel is open first closes the panel (the popup
// goes on any click outside it); the same click then reaches the tray item. A click
// that comes this soon after the panel went is that one, and must not open it again.
constexpr qint64 kReopenDebounceMs = 300;

constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kToolFlags = Qt::Tool | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kWindowFlags = Qt::Window;
// The bits panelFlagsFor decides; the others are Qt's.
constexpr Qt::WindowFlags kDecidedFlags = Qt::WindowType_Mask | Qt::FramelessWindowHint;

} // namespace

VireoToolbarApp::VireoToolbarApp(ShellEnvironment env, QObject *parent) : QObject(parent), m_env(std::move(env)) {}

VireoToolbarApp::~VireoToolbarApp()
{
    // The windows hold references to the controller: they go first.
    m_settings.reset();
    m_panel.reset();
    delete m_trayIcon;
    m_trayIcon = nullptr;
    m_tray = nullptr;
    m_trayMenu.reset();
    // Both follow the controller: they go before it.
    delete m_notifications;
    m_notifications = nullptr;
    delete m_menus;
    m_menus = nullptr;
    if (m_vm)
        m_vm->disconnect(this);
    m_vm.reset();
}

VireoVMController &VireoToolbarApp::vm()
{
    if (!m_vm) {
        if (m_env.makeController) {
            m_vm = m_env.makeController();
            const auto &store = m_vm->environment().defaults;
            m_preferences = std::make_shared<Preferences>(store ? store : standardUserDefaults());
        } else {
            // The product's controller, whose SSH sessions open in the terminal the user
            // chose; the preferences live in the same per-user store as the server list.
            ControllerEnvironment env = ControllerEnvironment::production();
            env.defaults = standardUserDefaults();
            m_preferences = std::make_shared<Preferences>(env.defaults);
            env.workspace = std::make_shared<PreferredTerminalWorkspace>(systemWorkspace(), m_preferences);
            // What a hypervisor connection asks for while it opens, the user answers here.
            setCredentialProvider(std::make_shared<DialogCredentialProvider>());
            m_vm = std::make_unique<VireoVMController>(std::move(env));
        }
        connect(m_vm.get(), &VireoVMController::changed, this, &VireoToolbarApp::scheduleLabel);
    }
    return *m_vm;
}

// --- start-up and the tray ------------------------------------------------------------

bool VireoToolbarApp::trayAvailable() const
{
    if (m_env.trayAvailable)
        return m_env.trayAvailable();
    return m_host && m_host->available();
}

void VireoToolbarApp::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_env.trayAvailable) {
        m_host = new TrayHost(this);
        m_host->start();
    }

    // The label follows the theme and the tray's slot by itself.
    m_trayIcon = new TrayIcon(this);
    m_tray = m_trayIcon->item();
    // The tray item has no accessible object of its own in Qt; the tooltip is what
    // screen readers and the tray host read out.
    m_tray->setToolTip(tr(kStatusLabel));
    // Right-click: the menu every tray program has. Left-click stays the panel.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction *settings = m_trayMenu->addAction(tr("Settings\u2026"));
    QAction *parallels = m_trayMenu->addAction(tr("Open Parallels Desktop"));
    m_trayMenu->addSeparator();
    QAction *quitAction = m_trayMenu->addAction(tr("Quit VireoToolbar"));
    connect(settings, &QAction::triggered, this, [this] { openSettings(); });
    connect(parallels, &QAction::triggered, this, [this] { vm().openParallelsDesktop(); });
    connect(quitAction, &QAction::triggered, this, [this] { quit(); });
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    updateLabel(); // first use of the controller
    // The application entry is named after the active backend's application, as the
    // panel's footer is, and left out where that backend has none.
    const auto nameApplication = [this, parallels] {
        const QString label = vm().backendTexts().applicationLabel;
        if (parallels->text() != label)
            parallels->setText(label);
        parallels->setVisible(vm().hasHypervisorApplication());
    };
    nameApplication();
    connect(&vm(), &VireoVMController::changed, parallels, nameApplication);
    NotificationSink sink = m_env.notify;
    DesktopNotifier *notifier = nullptr;
    if (!sink) {
        notifier = new DesktopNotifier(m_tray, this);
        sink = [notifier = QPointer<DesktopNotifier>(notifier)](const Notification &n) {
            if (notifier)
                notifier->show(n);
        };
    }
    m_notifications = new NotificationCenter(vm(), *m_preferences, std::move(sink),
                                             std::chrono::milliseconds(400), this);
    // The open panel's alert shows a failure already.
    m_notifications->setFailureShown([this] { return isPanelShown(); });
    if (notifier)
        connect(notifier, &DesktopNotifier::buttonPressed, m_notifications, &NotificationCenter::invoke);
    // Shown even without a tray: Qt docks it as soon as a tray host appears.
    m_tray->show();

    m_graceTimer = new QTimer(this);
    m_graceTimer->setSingleShot(true);
    m_graceTimer->setInterval(m_env.trayGracePeriod);
    connect(m_graceTimer, &QTimer::timeout, this, [this] {
        if (m_presentation == Presentation::pending && !trayAvailable())
            showAsWindow();
    });

    // The slot, where no window of the item tells it (a StatusNotifier host, the menu bar).
    m_trayIcon->slotMayHaveChanged();
    if (m_host) {
        connect(m_host, &TrayHost::changed, this, [this] {
            m_trayIcon->slotMayHaveChanged();
            checkTray();
        });
    } else {
        m_trayPoll = new QTimer(this);
        m_trayPoll->setInterval(m_env.trayPollInterval);
        connect(m_trayPoll, &QTimer::timeout, this, &VireoToolbarApp::checkTray);
        m_trayPoll->start();
    }

    if (trayAvailable())
        m_presentation = Presentation::tray;
    else
        m_graceTimer->start();
}

void VireoToolbarApp::checkTray()
{
    const bool available = trayAvailable();
    if (available && m_presentation != Presentation::tray) {
        qCDebug(lcTray) << "tray host appeared";
        moveToTray();
    } else if (!available && m_presentation == Presentation::tray) {
        // The tray host went away (crashed, restarted): give it the grace period to come
        // back before the panel becomes a window.
        qCDebug(lcTray) << "tray host went away";
        m_presentation = Presentation::pending;
        if (m_panel && m_panel->isVisible())
            m_panel->hide();
        m_graceTimer->start();
    }
}

void VireoToolbarApp::moveToTray()
{
    m_graceTimer->stop();
    const bool wasWindow = m_presentation == Presentation::window;
    m_presentation = Presentation::tray;
    if (wasWindow && m_panel)
        m_panel->hide();
    // Docking is Qt's; make sure the item asks for it now that there is a host.
    if (m_tray && !m_tray->isVisible())
        m_tray->show();
}

void VireoToolbarApp::showAsWindow()
{
    qCDebug(lcTray) << "no tray: the panel shows as a window";
    m_presentation = Presentation::window;
    showPanel();
}

// --- the label ------------------------------------------------------------------------

void VireoToolbarApp::scheduleLabel()
{
    // One redraw per turn of the event loop, however many changes it brought.
    if (!m_started)
        return;
    m_labelCall.schedule();
}

void VireoToolbarApp::updateLabel()
{
    ++m_labelRedraws;
    // Told every time; the item draws only what changed.
    if (m_trayIcon)
        m_trayIcon->showStatus(indicatorColor(vm()), statusSummary(vm()));
}

// --- the panel ------------------------------------------------------------------------

void VireoToolbarApp::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = std::make_unique<QWidget>(nullptr, kPopupFlags);
    m_panel->setWindowTitle(QStringLiteral("VireoToolbar"));
    m_panel->setObjectName(QStringLiteral("vireoPanel"));
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows the content's height (expanding a row grows it).
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new VireoMenuView(
        vm(), [this] { openSettings(); }, [this] { quit(); }, m_panel.get());
    layout->addWidget(m_view);
    serverMenus().attach(m_view.data());
    m_panel->installEventFilter(this);
}

VireoMenuView *VireoToolbarApp::menuView() const { return m_view; }

bool VireoToolbarApp::isPanelShown() const { return m_panel && m_panel->isVisible(); }

void VireoToolbarApp::togglePanel()
{
    if (isPanelShown()) {
        hidePanel();
        return;
    }
    if (m_panelHiddenAt.isValid() && m_panelHiddenAt.elapsed() < kReopenDebounceMs)
        return;
    showPanel();
}

Qt::WindowFlags VireoToolbarApp::panelFlagsFor(Presentation presentation, const QString &platformName)
{
    if (presentation == Presentation::window)
        return kWindowFlags;
    // Qt 6.4 turns a parentless popup into a window the compositor places; later Qt
    // refuses a grabbing popup without a parent altogether.
    if (platformName.startsWith(QLatin1String("wayland")))
        return kToolFlags;
    return kPopupFlags;
}

void VireoToolbarApp::showPanel()
{
    ensurePanel();
    if (m_view && !m_panel->isVisible())
        m_view->prepareToShow();
    const Qt::WindowFlags wanted = panelFlagsFor(m_presentation, QGuiApplication::platformName());
    if ((m_panel->windowFlags() & kDecidedFlags) != wanted) {
        m_panel->hide();
        m_panel->setWindowFlags(wanted);
        qCDebug(lcTray) << "panel window flags" << wanted;
    }

    if (m_presentation == Presentation::window) {
        m_panel->adjustSize();
        m_panel->show();
        m_panel->raise();
        m_panel->activateWindow();
    } else {
        m_anchor = m_trayIcon ? m_trayIcon->anchor() : QRect();
        if (!m_anchor.isValid() || m_anchor.isEmpty())
            m_anchor = QRect(QCursor::pos(), QSize(1, 1));
        m_panel->adjustSize();
        // Under Wayland the compositor places the window and may ignore this.
        placePopup();
        m_panel->show();
        if (wanted == kToolFlags) {
            // A tool window closes when it loses the focus, so it must have had it.
            m_panel->raise();
            m_panel->activateWindow();
        }
    }
    if (m_view)
        m_view->panelAppeared();
}

void VireoToolbarApp::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

void VireoToolbarApp::placePopup()
{
    QScreen *screen = QGuiApplication::screenAt(m_anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), m_panel->size());
    m_panel->setGeometry(panelGeometryFor(m_anchor, m_panel->size(), available));
}

QRect VireoToolbarApp::panelGeometryFor(const QRect &anchor, const QSize &size, const QRect &available)
{
    QRect r(QPoint(0, 0), size);
    r.moveLeft(anchor.center().x() - size.width() / 2);

    const int spaceBelow = available.bottom() - anchor.bottom();
    const int spaceAbove = anchor.top() - available.top();
    if (spaceBelow >= size.height() || spaceBelow >= spaceAbove)
        r.moveTop(anchor.bottom() + 1);
    else
        r.moveBottom(anchor.top() - 1);

    // Keep it on the screen; where it is larger than the screen, its top-left shows.
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() + 1 - size.width())));
    r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() + 1 - size.height())));
    return r;
}

bool VireoToolbarApp::eventFilter(QObject *watched, QEvent *event)
{
    if (m_panel && watched == m_panel.get()) {
        switch (event->type()) {
        case QEvent::Hide:
            m_panelHiddenAt.start();
            // The window's pixels (a shared-memory image of its whole size on X11, about
            // 1 MiB) would stay for as long as the program runs; the panel is hidden nearly
            // all the time, so they go, and the next paint sizes the store to the window
            // again. Once the hide is done: the store may still be flushing.
            QTimer::singleShot(0, m_panel.get(), [panel = m_panel.get()] {
                if (!panel->isVisible())
                    if (QBackingStore *store = panel->backingStore())
                        store->resize(QSize(1, 1));
            });
            break;
        case QEvent::Resize:
            // Content that grows keeps the panel attached to its tray item.
            if (m_presentation != Presentation::window && m_panel->isVisible())
                placePopup();
            break;
        case QEvent::WindowDeactivate:
            // The tool window stands in for a popup: like one, it goes when the user
            // turns to something else.
            if (m_presentation != Presentation::window && (m_panel->windowFlags() & kDecidedFlags) == kToolFlags)
                m_panel->hide();
            break;
        case QEvent::Close:
            // Without a tray the window is the program's only face: closing it quits,
            // rather than leaving a program running that nobody can reach.
            if (m_presentation == Presentation::window)
                quit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- settings and quitting ----------------------------------------------------------------

void VireoToolbarApp::openSettings()
{
    showSettingsWindow(false);
}

SettingsView *VireoToolbarApp::settingsView() const { return m_settingsView.data(); }

void VireoToolbarApp::openPreferences()
{
    showSettingsWindow(true);
}

void VireoToolbarApp::showSettingsWindow(bool preferencesPage)
{
    if (!m_settings) {
        m_settings = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_settings->setWindowTitle(tr("VireoToolbar Settings"));
        m_settings->setObjectName(QStringLiteral("vireoSettings"));
        auto *layout = new QVBoxLayout(m_settings.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_settingsView = new SettingsView(vm(), m_settings.get());
        m_settingsView->setPreferencesPage(new PreferencesPage(m_preferences, PreferencesPage::LoginItem::system(), &vm()));
        layout->addWidget(m_settingsView);
        serverMenus().attach(m_settingsView.data());
    }
    if (preferencesPage)
        m_settingsView->showPreferences();
    else
        m_settingsView->showServers();
    // An open popup holds the pointer: let it go so the settings window can be used.
    if (m_presentation != Presentation::window)
        hidePanel();
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

Preferences &VireoToolbarApp::preferences()
{
    vm();
    return *m_preferences;
}

ServerMenus &VireoToolbarApp::serverMenus()
{
    if (!m_menus) {
        vm();
        m_menus = new ServerMenus(*m_vm, m_preferences, this);
        m_menus->openPreferences = [this] { openPreferences(); };
    }
    return *m_menus;
}

void VireoToolbarApp::quit()
{
    if (m_env.quit) {
        m_env.quit();
        return;
    }
    // Leave the event loop; the program entry ends the process from there without
    // waiting for anything still running in the background. exit(), not quit(): quit()
    // first closes every window, and closing the open panel hides each of its rows'
    // widgets one by one (0.4 s at 10,000 servers) just before the process ends anyway.
    // A save still pending is written on the way out (aboutToQuit).
    QCoreApplication::exit(0);
}
