// SPDX-License-Identifier: MIT
#include "shell/VireoToolbarApp.h"

#include "shell/DesktopNotifier.h"
#include "shell/PanelWindow.h"
#include "shell/SettingsWindow.h"
#include "shell/ShowProbe.h"
#include "shell/TrayHost.h"
#include "shell/TrayIcon.h"
#include "shell/TrayMenu.h"

#include "app/Preferences.h"
#include "app/PreferredTerminalWorkspace.h"
#include "app/VireoVMController.h"
#include "core/Logging.h"
#include "launchers/TerminalChoice.h"
#include "ui/CredentialDialog.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerCommands.h"
#include "ui/ServerContextMenu.h"
#include "ui/ServerEditor.h" // SettingsView.h needs it complete (QPointer<ServerEditor>)
#include "ui/SettingsView.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace {

const char *const kStatusLabel = QT_TRANSLATE_NOOP("VireoToolbarApp", "Server status");

// A click on the tray item while the panel is open first closes the panel (the popup
// goes on any click outside it); the same click then reaches the tray item. A click
// that comes this soon after the panel went is that one, and must not open it again.
constexpr std::chrono::milliseconds kReopenDebounce{300};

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
    delete m_commands;
    m_commands = nullptr;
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
    m_trayMenu = std::make_unique<TrayMenu>(vm());
    connect(m_trayMenu.get(), &TrayMenu::settingsRequested, this, &VireoToolbarApp::openSettings);
    connect(m_trayMenu.get(), &TrayMenu::preferencesRequested, this, &VireoToolbarApp::openPreferences);
    connect(m_trayMenu.get(), &TrayMenu::quitRequested, this, &VireoToolbarApp::quit);
    m_trayIcon->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    updateLabel(); // first use of the controller
    NotificationSink sink = m_env.notify;
    DesktopNotifier *notifier = nullptr;
    if (!sink) {
        notifier = new DesktopNotifier(m_tray, this);
        sink = [notifier = QPointer<DesktopNotifier>(notifier)](const Notification &n) {
            if (notifier)
                notifier->show(n);
        };
    }
    m_notifications =
        new NotificationCenter(vm(), *m_preferences, std::move(sink), std::chrono::milliseconds(400), this);
    // The open panel's alert shows a failure already.
    m_notifications->setFailureShown([this] { return isPanelShown(); });
    if (notifier)
        connect(notifier, &DesktopNotifier::buttonPressed, m_notifications, &NotificationCenter::invoke);
    // Shown even without a tray: Qt docks it as soon as a tray host appears.
    m_trayIcon->show();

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
        if (m_panel && m_panel->isShown())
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
    if (m_trayIcon)
        m_trayIcon->show();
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
    m_panel = std::make_unique<PanelWindow>();
    if (m_env.clock)
        m_panel->setClock(m_env.clock);
    m_view = new VireoMenuView(vm(), &serverCommands());
    m_panel->setContent(m_view);
    connect(m_view, &VireoMenuView::settingsRequested, this, &VireoToolbarApp::openSettings);
    connect(m_view, &VireoMenuView::preferencesRequested, this, &VireoToolbarApp::openPreferences);
    connect(m_view, &VireoMenuView::quitRequested, this, &VireoToolbarApp::quit);
    serverMenus().attach(m_view.data());
    connect(m_panel.get(), &PanelWindow::closeRequested, this, &VireoToolbarApp::quit);
    // The right click that closed the popup on the tray item opens the item's menu.
    connect(m_panel.get(), &PanelWindow::trayContextClicked, this, [this](const QPoint &at) {
        if (m_trayMenu && !isPanelShown() && !m_trayMenu->isVisible())
            m_trayMenu->popup(at);
    });
}

QWidget *VireoToolbarApp::panelWindow() const { return m_panel ? m_panel->window() : nullptr; }

QMenu *VireoToolbarApp::trayMenu() const { return m_trayMenu.get(); }

VireoMenuView *VireoToolbarApp::menuView() const { return m_view; }

bool VireoToolbarApp::isPanelShown() const { return m_panel && m_panel->isShown(); }

void VireoToolbarApp::togglePanel()
{
    if (isPanelShown()) {
        hidePanel();
        return;
    }
    if (m_panel && m_panel->hiddenWithin(kReopenDebounce))
        return;
    showPanel();
}

void VireoToolbarApp::showPanel()
{
    ensurePanel();
    showprobe::start(m_panel->window());
    if (m_view && !m_panel->isShown())
        m_view->prepareToShow();
    m_panel->show(m_presentation,
                  m_trayIcon && m_presentation != Presentation::window ? m_trayIcon->anchor() : QRect());
    if (m_view)
        m_view->panelAppeared();
}

void VireoToolbarApp::hidePanel()
{
    if (m_panel)
        m_panel->hide();
}

// --- settings and quitting ----------------------------------------------------------------

void VireoToolbarApp::openSettings() { showSettingsWindow(false); }

QWidget *VireoToolbarApp::settingsWindow() const { return m_settings ? m_settings->window() : nullptr; }

SettingsView *VireoToolbarApp::settingsView() const { return m_settings ? m_settings->view() : nullptr; }

void VireoToolbarApp::openPreferences() { showSettingsWindow(true); }

void VireoToolbarApp::showSettingsWindow(bool preferencesPage)
{
    if (!m_settings)
        m_settings = std::make_unique<SettingsWindow>(vm(), m_preferences, serverMenus());
    // An open popup holds the pointer: let it go so the settings window can be used.
    if (m_presentation != Presentation::window)
        hidePanel();
    m_settings->open(preferencesPage);
}

Preferences &VireoToolbarApp::preferences()
{
    vm();
    return *m_preferences;
}

ServerCommandTable &VireoToolbarApp::serverCommands()
{
    if (!m_commands) {
        vm();
        m_commands = new ServerCommandTable(*m_vm, m_preferences, this);
    }
    return *m_commands;
}

ServerMenus &VireoToolbarApp::serverMenus()
{
    if (!m_menus)
        m_menus = new ServerMenus(vm(), serverCommands(), this);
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
