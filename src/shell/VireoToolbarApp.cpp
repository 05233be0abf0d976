#include "shell/VireoToolbarApp.h"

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
#include "ui/Symbols.h"
#include "ui/panel/VireoMenuView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QBackingStore>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kStatusLabel = QStringLiteral("Server status");

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long an unanswered question to the bus stays open (it is never waited for).
constexpr int kWatcherTimeoutMs = 5000;

// A click on the tray item while the panel is open first closes the panel (the popup
// goes on any click outside it); the same click then reaches the tray item. A click
// that comes this soon after the panel went is that one, and must not open it again.
constexpr qint64 kReopenDebounceMs = 300;

constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kToolFlags = Qt::Tool | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kWindowFlags = Qt::Window;
// The bits panelFlagsFor decides; the others are Qt's.
constexpr Qt::WindowFlags kDecidedFlags = Qt::WindowType_Mask | Qt::FramelessWindowHint;

// Tells when the application's palette changes (the desktop switched themes). Qt sends
// that to the application object alone; a filter on it sees every event of the program,
// so it looks at that one case and nothing else.
class PaletteWatch : public QObject {
public:
    PaletteWatch(std::function<void()> changed, QObject *parent) : QObject(parent), m_changed(std::move(changed)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

VireoToolbarApp::VireoToolbarApp(ShellEnvironment env, QObject *parent) : QObject(parent), m_env(std::move(env)) {}

VireoToolbarApp::~VireoToolbarApp()
{
    // The windows hold references to the controller: they go first.
    m_settings.reset();
    m_panel.reset();
    delete m_tray;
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
    // Where a StatusNotifierWatcher owns its name, Qt's own check reads the watcher's
    // properties and waits for the answer: a watcher that stopped answering would hold
    // the main thread for the whole D-Bus timeout. Its answer comes asynchronously here.
    if (!m_sniKnown)
        return false;
    if (m_sniOwned)
        return m_sniHost;
    // No watcher: Qt looks for an X11 tray, and its D-Bus questions end at the bus at once.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void VireoToolbarApp::watchStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcTray) << "no session bus: only an X11 tray can host the item";
        m_sniKnown = true;
        return;
    }
    m_sniWatcher = new QDBusServiceWatcher(kWatcherService, bus,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_sniWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner.isEmpty()) {
                    setStatusNotifierState(false, false);
                } else {
                    m_sniOwned = true;
                    askHostRegistered();
                }
            });
    // The host coming and going is announced by the watcher; the signals are only
    // listened to, never asked for.
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(askHostRegistered()));
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                this, SLOT(askHostRegistered()));

    const quint64 query = ++m_sniQuery;
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kWatcherService;
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(hasOwner, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, query](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (query != m_sniQuery)
            return; // an owner change came first and asked again
        if (reply.isError() || !reply.value())
            setStatusNotifierState(false, false);
        else {
            m_sniOwned = true;
            askHostRegistered();
        }
    });
}

void VireoToolbarApp::askHostRegistered()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const quint64 query = ++m_sniQuery;
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, query](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (query != m_sniQuery)
            return;
        if (reply.isError()) {
            // No answer in time: the watcher is there but hung. Keep what was known;
            // its name going away is what tells that it is gone.
            qCDebug(lcTray) << "tray watcher did not answer:" << reply.error().message();
            if (!m_sniKnown)
                setStatusNotifierState(true, false);
            return;
        }
        setStatusNotifierState(true, reply.value().variant().toBool());
    });
}

void VireoToolbarApp::setStatusNotifierState(bool owned, bool hostRegistered)
{
    const bool changed = !m_sniKnown || owned != m_sniOwned || hostRegistered != m_sniHost;
    m_sniKnown = true;
    m_sniOwned = owned;
    m_sniHost = hostRegistered;
    if (!owned)
        ++m_sniQuery; // answers still on their way are about a watcher that is gone
    if (changed) {
        qCDebug(lcTray) << "StatusNotifier watcher" << (owned ? "present" : "absent") << "host"
                        << (hostRegistered ? "registered" : "not registered");
        if (m_started)
            checkTray();
    }
}

void VireoToolbarApp::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_env.trayAvailable)
        watchStatusNotifierHost();

    // The glyph follows the theme: a switch to a dark one redraws the label.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new PaletteWatch([this] { scheduleLabel(); }, this));
    m_tray = new QSystemTrayIcon(this);
    // The tray item has no accessible object of its own in Qt; the tooltip is what
    // screen readers and the tray host read out.
    m_tray->setToolTip(kStatusLabel);
    // Right-click: the menu every tray program has. Left-click stays the panel.
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction *settings = m_trayMenu->addAction(QStringLiteral("Settings\u2026"));
    QAction *parallels = m_trayMenu->addAction(QStringLiteral("Open Parallels Desktop"));
    m_trayMenu->addSeparator();
    QAction *quitAction = m_trayMenu->addAction(QStringLiteral("Quit VireoToolbar"));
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

    m_trayPoll = new QTimer(this);
    m_trayPoll->setInterval(m_env.trayPollInterval);
    connect(m_trayPoll, &QTimer::timeout, this, &VireoToolbarApp::checkTray);
    m_trayPoll->start();

    if (trayAvailable())
        m_presentation = Presentation::tray;
    else
        m_graceTimer->start();
}

void VireoToolbarApp::checkTray()
{
    // A tray that tells its slot may change it (a panel made taller): draw for the new one.
    if (m_tray && m_hasLabel) {
        const QRect geometry = m_tray->geometry();
        if ((geometry.isValid() ? geometry.size() : QSize()) != m_shownSlot)
            scheduleLabel();
    }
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

QColor VireoToolbarApp::glyphColorFor(const QPalette &palette)
{
    // The desktop's panel is not ours to ask; the theme's window colour is what the tray
    // is drawn on in every desktop theme we know (and what a dark theme makes dark).
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    if (std::abs(text.lightnessF() - window.lightnessF()) >= 0.4)
        return text;
    return window.lightnessF() < 0.5 ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1e, 0x1e, 0x1e);
}

namespace {
QColor glyphOrDefault(const QColor &glyph)
{
    return glyph.isValid() ? glyph : VireoToolbarApp::glyphColorFor(QGuiApplication::palette());
}

// The row: symbol, gap, dot, at `scale` pixels per point, from `origin`.
void paintRow(QPainter &p, IndicatorColor color, qreal scale, QPointF origin, const QColor &glyph)
{
    constexpr int symbolSize = VireoToolbarApp::kSymbolSize;
    constexpr int dotSize = VireoToolbarApp::kDotSize;
    const int symbolPixels = qRound(symbolSize * scale);
    const QPixmap symbol = symbolPixmap(QStringLiteral("server.rack"), symbolPixels, glyph);
    p.drawPixmap(QRectF(origin, QSizeF(symbolSize * scale, symbolSize * scale)), symbol, QRectF(symbol.rect()));

    const qreal dotLeft = (symbolSize + VireoToolbarApp::kLabelSpacing) * scale;
    const qreal dotTop = (VireoToolbarApp::kLabelHeight - dotSize) / 2.0 * scale;
    p.setPen(Qt::NoPen);
    p.setBrush(indicatorQColor(color));
    p.drawEllipse(QRectF(origin + QPointF(dotLeft, dotTop), QSizeF(dotSize * scale, dotSize * scale)));
}
} // namespace

QImage VireoToolbarApp::renderLabel(IndicatorColor color, qreal scale, QColor glyph)
{
    const QSize size(int(std::ceil(kLabelWidth * scale)), int(std::ceil(kLabelHeight * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintRow(p, color, scale, QPointF(0, 0), glyphOrDefault(glyph));
    p.end();
    return image;
}

QImage VireoToolbarApp::renderLabelForSlot(IndicatorColor color, QSize slot, QColor glyph)
{
    QImage image(slot, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (slot.isEmpty())
        return image;
    const QColor ink = glyphOrDefault(glyph);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int height = slot.height();
    const qreal scale = height / qreal(kLabelHeight);
    if (slot.width() * kLabelHeight >= height * kLabelWidth) {
        paintRow(p, color, scale, QPointF((slot.width() - kLabelWidth * scale) / 2.0, 0), ink);
        return image;
    }

    // A square slot: the row would be shrunk to its width. The symbol takes the slot, the
    // dot sits on its right edge, on the middle line as in the row, at the size it has there.
    const int side = std::min(slot.width(), height);
    const QRect symbolRect((slot.width() - side) / 2, (height - side) / 2, side, side);
    p.drawPixmap(symbolRect, symbolPixmap(QStringLiteral("server.rack"), side, ink));
    // Relative to the symbol's square: a tall slot (an X11 tray gives 22x30) has no more
    // room across than a square one.
    const int dot = qRound(kDotSize * side / qreal(kLabelHeight));
    const qreal ring = std::max(1.0, side / qreal(kLabelHeight));
    const QRectF dotRect(symbolRect.right() + 1 - dot, symbolRect.top() + (side - dot) / 2.0, dot, dot);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(dotRect.adjusted(-ring, -ring, ring, ring));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(indicatorQColor(color));
    p.drawEllipse(dotRect);
    p.end();
    return image;
}

QList<QSize> VireoToolbarApp::labelSizes()
{
    // Trays ask for square slots from 16 to 48 pixels; the row's own shape is for trays
    // that give an item the width it asks for.
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48),
            QSize(kLabelWidth, kLabelHeight), QSize(2 * kLabelWidth, 2 * kLabelHeight)};
}

QIcon VireoToolbarApp::labelIcon(IndicatorColor color, QColor glyph, QSize slot)
{
    // One pixmap per size, each drawn for its size: an icon scaled into a slot of another
    // shape shrinks the dot to a speck.
    QIcon icon;
    QList<QSize> sizes = labelSizes();
    if (slot.isValid() && !slot.isEmpty() && !sizes.contains(slot))
        sizes.append(slot);
    for (const QSize &size : sizes)
        icon.addPixmap(QPixmap::fromImage(renderLabelForSlot(color, size, glyph)));
    return icon;
}

void VireoToolbarApp::scheduleLabel()
{
    // One redraw per turn of the event loop, however many changes it brought.
    if (!m_started)
        return;
    m_labelCall.schedule();
}

void VireoToolbarApp::updateLabel()
{
    const IndicatorColor color = indicatorColor(vm());
    ++m_labelRedraws;
    if (m_tray) {
        const QString summary = statusSummary(vm());
        if (m_tray->toolTip() != summary)
            m_tray->setToolTip(summary);
    }
    const QColor glyph = glyphColorFor(QGuiApplication::palette());
    // The tray's slot where the platform tells it (an X11 tray does; a StatusNotifier
    // host does not, and gets every common size to choose from).
    const QRect geometry = m_tray ? m_tray->geometry() : QRect();
    const QSize slot = geometry.isValid() ? geometry.size() : QSize();
    if (m_hasLabel && color == m_shownColor && glyph == m_shownGlyph && slot == m_shownSlot)
        return;
    m_hasLabel = true;
    m_shownColor = color;
    m_shownGlyph = glyph;
    m_shownSlot = slot;
    if (m_tray)
        m_tray->setIcon(labelIcon(color, glyph, slot));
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
        m_anchor = m_tray ? m_tray->geometry() : QRect();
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
        m_settings->setWindowTitle(QStringLiteral("VireoToolbar Settings"));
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
