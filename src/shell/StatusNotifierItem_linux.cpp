// SPDX-License-Identifier: MIT
#include "shell/StatusNotifierItem_linux.h"

#include "core/Logging.h"
#include "shell/DBusMenuExporter_linux.h"
#include "shell/TrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QtEndian>

#include <atomic>

namespace {

// Serves the tray item on the session bus: a host reads the adaptor's properties, hears of changes
// through its signals, and its clicks come back through the adaptor's slots to the item. The looks
// are drawn when a status is set and kept, so a host's read only returns stored pixmaps.
// Registration needs both a visible item and an owner of the watcher's name, and whichever comes
// second sets it off. From then on the object and name stay on the bus until the item is
// destroyed; hiding it changes only its status.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long a question to the watcher stays open (it is never waited for).
constexpr int kWatcherTimeoutMs = 5000;

// Square sizes hosts draw items at, from a 16-pixel panel to a 2x one.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48};

void registerTypes()
{
    // The static's initialiser runs once per process, however many items are made. Qt can carry
    // these structs over the bus only after they are registered.
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

// --- the bus's types -------------------------------------------------------------------

SniPixmap SniPixmap::fromImage(const QImage &image)
{
    // ARGB32 makes each pixel one 32-bit value with plain, not premultiplied, alpha, whatever
    // format the image came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Rows are packed without padding, so a 22 by 22 icon takes 22 * 22 * 4 = 1936 bytes.
    SniPixmap pixmap{argb.width(), argb.height(), QByteArray(qsizetype(argb.width()) * argb.height() * 4, '\0')};
    auto *out = reinterpret_cast<uchar *>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        // Big-endian order puts alpha first on any machine: the pixel 0x80FF0000 is written as the
        // bytes 80 FF 00 00.
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return pixmap;
}

QImage SniPixmap::toImage() const
{
    // The loop below reads width * height * 4 bytes without checking again, so a size that does
    // not match gives a null image. A 16 by 16 icon must bring exactly 1024 bytes.
    if (width <= 0 || height <= 0 || argb.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const auto *in = reinterpret_cast<const uchar *>(argb.constData());
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            line[x] = qFromBigEndian<quint32>(in);
    }
    return image;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &pixmap)
{
    // The order of the fields is the wire format, signature (iiay); changing it here or in the
    // reader below breaks the exchange with hosts.
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &pixmap)
{
    // Reads the fields in the order in which they are written above.
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &toolTip)
{
    // On the wire this is (sa(iiay)ss); the pixmaps in the middle go through the SniPixmap
    // operator.
    arg.beginStructure();
    arg << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &toolTip)
{
    arg.beginStructure();
    arg >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    arg.endStructure();
    return arg;
}

// --- what the bus sees -------------------------------------------------------------------

// org.kde.StatusNotifierItem on the item's object.
class StatusNotifierAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(SniPixmaps OverlayIconPixmap READ overlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(SniPixmaps AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
    Q_PROPERTY(SniToolTip ToolTip READ toolTip)
public:
    // The adaptor has to be a child of the item: that is how ExportAdaptors finds it, and it is
    // deleted along with the item.
    explicit StatusNotifierAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return QCoreApplication::applicationName(); }
    QString status() const { return m_item->status(); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return m_item->iconThemePath(); }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::kMenuPath); }
    // False tells hosts that a plain click is to call Activate and not to open the menu.
    bool itemIsMenu() const { return false; }
    QString iconName() const { return StatusNotifierItem::kIconName; }
    SniPixmaps iconPixmap() const { return m_item->iconPixmaps(); }
    // The dot has no themed icon: its colours are ours.
    QString overlayIconName() const { return {}; }
    SniPixmaps overlayIconPixmap() const { return m_item->overlayPixmaps(); }
    QString attentionIconName() const { return {}; }
    SniPixmaps attentionIconPixmap() const { return {}; }
    QString attentionMovieName() const { return {}; }
    // The item's text travels as the title; the icon, the pixmaps and the longer text stay empty.
    SniToolTip toolTip() const { return {QString(), {}, m_item->toolTip(), QString()}; }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int x, int y) { m_item->secondaryActivate(x, y); }
    void ContextMenu(int x, int y) { m_item->contextMenu(x, y); }
    // These two do nothing, but a host that calls them gets a normal reply and not an
    // unknown-method error.
    void Scroll(int, const QString &) {}
    void ProvideXdgActivationToken(const QString &) {}

Q_SIGNALS:
    // Apart from NewStatus the signals carry no value: a host reads the property again, so the new
    // value must be stored before the signal goes out.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

// --- the item ----------------------------------------------------------------------------

StatusItem *StatusItem::create(QObject *parent) { return new StatusNotifierItem(parent); }

StatusNotifierItem::StatusNotifierItem(QObject *parent) : StatusItem(parent)
{
    registerTypes();
    DBusMenuExporter::registerTypes();
    m_iconThemePath = ownIconThemePath();
    m_adaptor = new StatusNotifierAdaptor(this);
    m_menu = new DBusMenuExporter(this);
    // The counter keeps the names of several items in one process apart: with process id 4321 they
    // end in -4321-1, -4321-2 and so on.
    static std::atomic<int> instances{0};
    m_service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++instances);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The adaptor and the menu exist by now, so the setters still work without a bus. With no
    // service watcher to call follow(), the state stays inactive for good and nothing is
    // registered.
    if (!bus.isConnected()) {
        qCDebug(lcTray) << "no session bus: no StatusNotifier item";
        m_state = State::inactive;
        return;
    }
    // Connected before the question below is asked, so that an owner that comes or goes in between
    // is still noticed. An empty new owner means that the watcher has gone.
    m_watcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { follow(!newOwner.isEmpty()); });
    // Whether a watcher is there now, asked of the bus daemon itself (never of the watcher,
    // which may hang), so that the right item is shown from the start: the other one
    // shown first and then taken away would flash in the tray, or hand the open panel's
    // pointer grab to a window that docks.
    QDBusConnectionInterface *daemon = bus.interface();
    const QDBusReply<bool> owned = daemon ? daemon->isServiceRegistered(kWatcherService) : QDBusReply<bool>();
    // Set directly and without stateChanged, as nobody can be connected during construction; the
    // creator reads state(). A failed answer counts as no watcher.
    m_state = owned.isValid() && owned.value() ? State::active : State::inactive;
    qCDebug(lcTray) << "StatusNotifier item" << (m_state == State::active ? "active" : "inactive");
}

StatusNotifierItem::~StatusNotifierItem()
{
    // The reverse of the registration: the name goes first, so that no host sees it without an
    // object behind it.
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(m_service);
        bus.unregisterObject(kMenuPath);
        bus.unregisterObject(kPath);
    }
}

void StatusNotifierItem::setState(State state)
{
    // When one watcher takes over from another, follow(true) comes while the item is active
    // already; it is announced again, but listeners hear of no change.
    if (state == m_state)
        return;
    m_state = state;
    qCDebug(lcTray) << "StatusNotifier item" << (state == State::active ? "active" : "inactive");
    Q_EMIT stateChanged();
}

void StatusNotifierItem::follow(bool watcherOwned)
{
    // The announcement is sent before stateChanged goes out. A hidden item is left to
    // setVisible(), which registers it when it is shown. When the watcher goes, the object and
    // name stay, so the next one needs only a new announcement.
    if (watcherOwned && m_visible)
        registerWithWatcher();
    setState(watcherOwned ? State::active : State::inactive);
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_registered) {
        // The object first, then the name: a host that sees the name finds the object.
        if (!bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors) ||
            !bus.registerObject(kMenuPath, m_menu,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                    QDBusConnection::ExportAllProperties)) {
            qCWarning(lcTray) << "could not serve the tray item on the bus:" << bus.lastError().message();
            return;
        }
        // Asked, never waited for: a bus that hangs must not hold the interface.
        QDBusMessage request =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
        // RequestName takes an unsigned flag; a plain 4 would be sent as a signed int, which does
        // not match its signature.
        request << m_service << uint(4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
        // The bus handles one connection's messages in order, so the name is requested before the
        // announcement below reaches the watcher.
        bus.asyncCall(request, kWatcherTimeoutMs);
        // Means that the request was sent, not that it was granted; its reply is not looked at.
        m_registered = true;
    }
    // Each new watcher learns of the item; the watcher keeps it until our name goes.
    QDBusMessage announce = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                           QStringLiteral("RegisterStatusNotifierItem"));
    // Only the name is sent: hosts then look for the item at /StatusNotifierItem, which is why
    // kPath must keep that value.
    announce << m_service;
    auto *pending = new QDBusPendingCallWatcher(bus.asyncCall(announce, kWatcherTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        // Deleted later because this runs inside the object's own signal. A refusal is only
        // logged; the state follows the owner of the watcher's name, not this reply.
        call->deleteLater();
        const QDBusPendingReply<> reply = *call;
        if (reply.isError())
            qCDebug(lcTray) << "the StatusNotifier watcher did not take the item:" << reply.error().message();
    });
}

void StatusNotifierItem::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // Stored first because status() is worked out from it, and because follow() looks at it if a
    // watcher comes only later.
    m_visible = visible;
    if (visible && m_state == State::active)
        registerWithWatcher();
    // Hiding does not take the item off the bus; the host is told Passive, and Active when it is
    // shown again.
    if (m_registered)
        Q_EMIT m_adaptor->NewStatus(status());
}

void StatusNotifierItem::setMenu(QMenu *menu)
{
    // The same menu is kept twice: exported for hosts that draw it themselves, and here for
    // contextMenu() to pop up. The QPointer turns null if the menu is deleted.
    m_contextMenu = menu;
    m_menu->setMenu(menu);
}

void StatusNotifierItem::setStatus(IndicatorColor color, const QString &toolTip)
{
    // The ink is taken from the palette on each call, so a changed colour scheme shows with the
    // next status.
    const QColor ink = TrayIcon::glyphColorFor(QGuiApplication::palette());
    // The first call must draw and tell everything: a gray dot or an empty tooltip equals the
    // initial members, and by comparison alone the overlay would stay without pixmaps.
    const bool first = !m_told;
    m_told = true;
    if (first || ink != m_ink) {
        m_ink = ink;
        m_icon = glyphPixmaps(ink);
        ++m_looksSent;
        Q_EMIT m_adaptor->NewIcon();
    }
    // Each part is compared on its own, so a new dot colour redraws and announces the overlay and
    // leaves the glyph alone.
    if (first || color != m_color) {
        m_color = color;
        m_overlay = dotPixmaps(color);
        ++m_looksSent;
        Q_EMIT m_adaptor->NewOverlayIcon();
    }
    // Not counted in m_looksSent, which covers the glyph and the dot only.
    if (first || toolTip != m_toolTip) {
        m_toolTip = toolTip;
        Q_EMIT m_adaptor->NewToolTip();
    }
}

void StatusNotifierItem::activate(int x, int y)
{
    // Hosts give the click's place on the screen; (0, 0) is what those give that do not know it.
    m_anchor = (x || y) ? QRect(x, y, 1, 1) : QRect();
    // The anchor is set before the signal, so a listener that calls anchor() gets the place of
    // this click. A click at (1900, 12) gives a 1 by 1 rectangle there.
    Q_EMIT activated(QSystemTrayIcon::Trigger);
}

void StatusNotifierItem::secondaryActivate(int x, int y)
{
    // Same rule as for activate(): only (0, 0) counts as unknown, so a click at (0, 300) is still
    // a place.
    m_anchor = (x || y) ? QRect(x, y, 1, 1) : QRect();
    Q_EMIT activated(QSystemTrayIcon::MiddleClick);
}

void StatusNotifierItem::contextMenu(int x, int y)
{
    // A host that draws no menu of its own from the exported one asks for ours.
    if (m_contextMenu)
        m_contextMenu->popup((x || y) ? QPoint(x, y) : QCursor::pos());
    // Sent with or without a menu; popup() returns at once, so this does not wait for the menu to
    // close. The anchor keeps the last click that set it.
    Q_EMIT activated(QSystemTrayIcon::Context);
}

// --- drawing -----------------------------------------------------------------------------

SniPixmaps StatusNotifierItem::glyphPixmaps(const QColor &ink)
{
    // One pixmap for each entry of kPixmapSizes, so that a host can pick the nearest to its bar
    // and scale little.
    SniPixmaps pixmaps;
    for (int size : kPixmapSizes)
        pixmaps.append(SniPixmap::fromImage(TrayIcon::renderGlyph(QSize(size, size), ink, TrayIcon::haloFor(ink))));
    return pixmaps;
}

SniPixmaps StatusNotifierItem::dotPixmaps(IndicatorColor color)
{
    // Uses the same sizes as the glyph, so each glyph pixmap has an overlay of equal size.
    SniPixmaps pixmaps;
    for (int size : kPixmapSizes)
        pixmaps.append(SniPixmap::fromImage(TrayIcon::renderDot(QSize(size, size), color)));
    return pixmaps;
}

QString StatusNotifierItem::ownIconThemePath()
{
    // Installed: <prefix>/bin/vireo-toolbar beside <prefix>/share/icons; built: the build
    // folder's src/ beside its share/icons, where the build puts the same icons.
    const QString icons = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    // Looks for our icon itself, not just the folder: from /usr/bin the path is /usr/share/icons,
    // which can exist without it.
    if (QFileInfo::exists(icons + QStringLiteral("/hicolor/scalable/apps/") + kIconName + QStringLiteral(".svg")))
        return icons;
    // An empty path leaves the host to its own themes, and to IconPixmap if the name is not found
    // there.
    return {};
}

#include "StatusNotifierItem_linux.moc"
