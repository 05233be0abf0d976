#pragma once

#include "app/Notifications.h"
#include "app/StatusIndicator.h"
#include "core/NextTurn.h"

#include <QElapsedTimer>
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

class QMenu;
class Preferences;
class QTimer;
class QWidget;
class ServerMenus;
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
    // How often to look whether a tray came (or went).
    std::chrono::milliseconds trayPollInterval{1000};
    // What "Quit VireoToolbar" does (empty: leave the event loop).
    std::function<void()> quit;
    // Where desktop notifications go (empty: the desktop's notification server, DesktopNotifier).
    NotificationSink notify;

    static ShellEnvironment production() { return {}; }
};

// The application: owns the one controller, the tray item with its status label, the
// panel that drops from it and the settings window.
class VireoToolbarApp : public QObject {
    Q_OBJECT
public:
    // Where the panel lives: waiting to see whether a tray comes, dropping from the tray
    // item, or shown as an ordinary window on a desktop without a tray.
    enum class Presentation { pending, tray, window };

    // Label geometry in points: symbol, gap, dot.
    static constexpr int kSymbolSize = 16;
    static constexpr int kLabelSpacing = 4;
    static constexpr int kDotSize = 7;
    static constexpr int kLabelWidth = kSymbolSize + kLabelSpacing + kDotSize;
    static constexpr int kLabelHeight = kSymbolSize;

    explicit VireoToolbarApp(ShellEnvironment env = ShellEnvironment::production(), QObject *parent = nullptr);
    ~VireoToolbarApp() override;

    // The controller, made on first use and kept for the life of the application.
    VireoVMController &vm();
    bool hasController() const { return m_vm != nullptr; }

    // Shows the tray item (or, without a tray, the panel as a window after the grace
    // period) and starts following the controller.
    void start();
    Presentation presentation() const { return m_presentation; }

    // --- the label ------------------------------------------------------------------
    // The label drawn at `scale` pixels per point: "server.rack", 4 points, a 7-point dot.
    // The symbol is drawn in `glyph` (invalid: glyphColorFor the application's palette).
    static QImage renderLabel(IndicatorColor color, qreal scale = 1.0, QColor glyph = {});
    // The label drawn natively for a tray slot of exactly `slot` pixels. The dot is 7/16
    // of the symbol's height, as the 7-point dot is of the 16-point row: the slot's height,
    // or in a slot taller than wide its width. A slot at least as
    // wide as the row holds the row, centred; a narrower (square) one holds the symbol
    // filling it with the dot on its right edge, on the middle line, cut free of the symbol.
    static QImage renderLabelForSlot(IndicatorColor color, QSize slot, QColor glyph = {});
    // The sizes of tray slots drawn for: the common square ones and the row at 1x and 2x.
    static QList<QSize> labelSizes();
    // The label at labelSizes() and, when valid, at `slot` (the tray's own, where known),
    // each drawn natively.
    static QIcon labelIcon(IndicatorColor color, QColor glyph = {}, QSize slot = {});
    // The symbol's colour on a tray whose background is `palette`'s window colour: light
    // on a dark panel, dark on a light one. The dot keeps its own colour.
    static QColor glyphColorFor(const QPalette &palette);
    // The colour the label shows now (gray before start()).
    IndicatorColor shownColor() const { return m_shownColor; }
    int labelRedraws() const { return m_labelRedraws; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The tray item's right-click menu: "Settings…", the hypervisor application's entry named as
    // the panel footer names it ("Open Parallels Desktop"), "Quit VireoToolbar".
    QMenu *trayMenu() const { return m_trayMenu.get(); }

    // --- the panel ------------------------------------------------------------------
    QWidget *panelWindow() const { return m_panel.get(); }
    VireoMenuView *menuView() const;
    bool isPanelShown() const;
    // What a click on the tray item does: drops the panel, or closes it.
    void togglePanel();
    void showPanel();
    void hidePanel();
    // The panel's window flags for a presentation on a platform (QGuiApplication's
    // platformName()). Dropping from the tray it is a popup; under Wayland, where a
    // program may neither place a window nor grab the pointer without a parent, a
    // frameless tool window that closes when it loses the focus; without a tray an
    // ordinary window.
    static Qt::WindowFlags panelFlagsFor(Presentation presentation, const QString &platformName);
    // Where a panel of `size` goes for a tray item at `anchor`: below it (above it when
    // the item sits at the bottom), centred on it, kept inside `available`.
    static QRect panelGeometryFor(const QRect &anchor, const QSize &size, const QRect &available);

    // --- the settings window and quitting ------------------------------------------------
    // Opens the settings window on its servers page, or brings it to the front when it is
    // open already.
    void openSettings();
    QWidget *settingsWindow() const { return m_settings.get(); }
    SettingsView *settingsView() const;
    void quit();

    // --- preferences, notifications and the row menus --------------------------------------
    Preferences &preferences();
    ServerMenus &serverMenus();
    // Opens the settings window on its Preferences page.
    void openPreferences();

private Q_SLOTS:
    void askHostRegistered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleLabel();
    void updateLabel();
    void ensurePanel();
    void placePopup();
    void checkTray();
    void moveToTray();
    void showAsWindow();
    bool trayAvailable() const;
    void showSettingsWindow(bool preferencesPage);
    void watchStatusNotifierHost();
    void setStatusNotifierState(bool owned, bool hostRegistered);

    ShellEnvironment m_env;
    std::unique_ptr<VireoVMController> m_vm;
    std::shared_ptr<Preferences> m_preferences;
    ServerMenus *m_menus = nullptr;
    NotificationCenter *m_notifications = nullptr;
    // Top-level windows; destroyed before the controller they show.
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<QWidget> m_settings;
    QPointer<SettingsView> m_settingsView;
    QPointer<VireoMenuView> m_view;

    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    QTimer *m_trayPoll = nullptr;
    QTimer *m_graceTimer = nullptr;
    Presentation m_presentation = Presentation::pending;
    bool m_started = false;
    NextTurnCall m_labelCall{this, [this] { updateLabel(); }};
    bool m_hasLabel = false;
    IndicatorColor m_shownColor = IndicatorColor::gray;
    QColor m_shownGlyph;
    QSize m_shownSlot;
    int m_labelRedraws = 0;
    QElapsedTimer m_panelHiddenAt;
    QRect m_anchor;

    // What the session bus says about a StatusNotifier tray, learnt without ever waiting
    // for an answer: whether org.kde.StatusNotifierWatcher has an owner, and whether that
    // watcher has a host. Until the first answer the tray counts as not there yet.
    class QDBusServiceWatcher *m_sniWatcher = nullptr;
    bool m_sniKnown = false;
    bool m_sniOwned = false;
    bool m_sniHost = false;
    quint64 m_sniQuery = 0;
};
