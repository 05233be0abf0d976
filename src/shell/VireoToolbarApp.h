// SPDX-License-Identifier: MIT
#pragma once

#include "app/Notifications.h"
#include "app/StatusIndicator.h"
#include "core/NextTurn.h"
#include "shell/PanelWindow.h"
#include "shell/TrayIcon.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class Preferences;
class SettingsWindow;
class TrayMenu;
class QTimer;
class QWidget;
class ServerCommandTable;
class ServerMenus;
class TrayHost;
class SettingsView;
class VireoMenuView;
class VireoVMController;

// What the shell needs from the outside world. The defaults are the product's; tests
// hand in their own controller, tray and timings.
struct ShellEnvironment {
    // Makes the controller the first time it is needed (empty: the production controller).
    std::function<std::unique_ptr<VireoVMController>()> makeController;
    // Whether the desktop has a tray to dock into (empty: ask Qt).
    std::function<bool()> trayAvailable;
    // How long to wait for a tray before showing the panel as an ordinary window: at
    // login the tray host often comes up after the programs it hosts.
    std::chrono::milliseconds trayGracePeriod{3000};
    // How often a trayAvailable handed in here is asked again: a plain function cannot
    // tell when its answer changes. The product's own tray check is told by the tray hosts
    // themselves (TrayHost) and never asks on a timer.
    std::chrono::milliseconds trayPollInterval{1000};
    // The monotonic clock that the reopen debounce reads (empty: std::chrono::steady_clock).
    // A test moves its own by hand instead of waiting the debounce out.
    std::function<std::chrono::milliseconds()> clock;
    // What "Quit VireoToolbar" does (empty: leave the event loop).
    std::function<void()> quit;
    // Where desktop notifications go (empty: the desktop's notification server, DesktopNotifier).
    NotificationSink notify;

    static ShellEnvironment production() { return {}; }
};

// The application: owns the one controller, the tray item with its status label, the
// panel that drops from it and the settings window, and connects them. Where the panel
// goes is PanelWindow's, the tray menu is TrayMenu, the settings window SettingsWindow.
class VireoToolbarApp : public QObject {
    Q_OBJECT
public:
    // Where the panel lives: waiting to see whether a tray comes, dropping from the tray
    // item, or shown as an ordinary window on a desktop without a tray.
    using Presentation = PanelWindow::Presentation;

    // Label geometry in points: symbol, gap, dot.
    static constexpr int kSymbolSize = TrayIcon::kSymbolSize;
    static constexpr int kLabelSpacing = TrayIcon::kLabelSpacing;
    static constexpr int kDotSize = TrayIcon::kDotSize;
    static constexpr int kLabelWidth = TrayIcon::kLabelWidth;
    static constexpr int kLabelHeight = TrayIcon::kLabelHeight;

    explicit VireoToolbarApp(ShellEnvironment env = ShellEnvironment::production(), QObject *parent = nullptr);
    ~VireoToolbarApp() override;

    // The controller, made on first use and kept for the life of the application.
    VireoVMController &vm();
    bool hasController() const { return m_vm != nullptr; }

    // Shows the tray item (or, without a tray, the panel as a window after the grace
    // period) and starts following the controller.
    void start();
    Presentation presentation() const { return m_presentation; }

    // --- the label (drawn by TrayIcon) ---------------------------------------------------
    static QImage renderLabel(IndicatorColor color, qreal scale = 1.0, QColor glyph = {})
    {
        return TrayIcon::renderLabel(color, scale, glyph);
    }
    static QImage renderLabelForSlot(IndicatorColor color, QSize slot, QColor glyph = {})
    {
        return TrayIcon::renderLabelForSlot(color, slot, glyph);
    }
    static QList<QSize> labelSizes() { return TrayIcon::labelSizes(); }
    static QIcon labelIcon(IndicatorColor color, QColor glyph = {}, QSize slot = {})
    {
        return TrayIcon::labelIcon(color, glyph, slot);
    }
    static QColor glyphColorFor(const QPalette &palette) { return TrayIcon::glyphColorFor(palette); }
    // The colour the label shows now (gray before start()).
    IndicatorColor shownColor() const { return m_trayIcon ? m_trayIcon->shownColor() : IndicatorColor::gray; }
    // How often the label was brought up to date (at most once a turn of the event loop).
    int labelRedraws() const { return m_labelRedraws; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The tray item with its label (after start()).
    TrayIcon *tray() const { return m_trayIcon; }
    // Whether a tray host is there, as the product learns it (null with an injected check).
    TrayHost *trayHost() const { return m_host; }
    // The tray item's right-click menu (TrayMenu).
    QMenu *trayMenu() const;

    // --- the panel ------------------------------------------------------------------
    QWidget *panelWindow() const;
    VireoMenuView *menuView() const;
    bool isPanelShown() const;
    // What a click on the tray item does: drops the panel, or closes it.
    void togglePanel();
    void showPanel();
    void hidePanel();
    // The panel's window flags and place (PanelWindow::flagsFor, PanelWindow::geometryFor).
    static Qt::WindowFlags panelFlagsFor(Presentation presentation, const QString &platformName)
    {
        return PanelWindow::flagsFor(presentation, platformName);
    }
    static QRect panelGeometryFor(const QRect &anchor, const QSize &size, const QRect &available)
    {
        return PanelWindow::geometryFor(anchor, size, available);
    }

    // --- the settings window and quitting ------------------------------------------------
    // Opens the settings window on its servers page, or brings it to the front when it is
    // open already.
    void openSettings();
    QWidget *settingsWindow() const;
    SettingsView *settingsView() const;
    void quit();

    // --- preferences, notifications and the row menus --------------------------------------
    Preferences &preferences();
    ServerMenus &serverMenus();
    // Every server's actions, shared by the panel, the settings window and their menus.
    ServerCommandTable &serverCommands();
    // Opens the settings window on its Preferences page.
    void openPreferences();

private:
    void scheduleLabel();
    void updateLabel();
    void ensurePanel();
    void checkTray();
    void moveToTray();
    void showAsWindow();
    bool trayAvailable() const;
    void showSettingsWindow(bool preferencesPage);

    ShellEnvironment m_env;
    std::unique_ptr<VireoVMController> m_vm;
    std::shared_ptr<Preferences> m_preferences;
    ServerCommandTable *m_commands = nullptr;
    ServerMenus *m_menus = nullptr;
    NotificationCenter *m_notifications = nullptr;
    // Top-level windows; destroyed before the controller they show.
    std::unique_ptr<PanelWindow> m_panel;
    std::unique_ptr<SettingsWindow> m_settings;
    QPointer<VireoMenuView> m_view;

    TrayIcon *m_trayIcon = nullptr;
    QSystemTrayIcon *m_tray = nullptr; // m_trayIcon's item
    TrayHost *m_host = nullptr;
    std::unique_ptr<TrayMenu> m_trayMenu;
    QTimer *m_trayPoll = nullptr;
    QTimer *m_graceTimer = nullptr;
    Presentation m_presentation = Presentation::pending;
    bool m_started = false;
    NextTurnCall m_labelCall{this, [this] { updateLabel(); }};
    int m_labelRedraws = 0;
};
