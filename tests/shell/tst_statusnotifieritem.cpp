// SPDX-License-Identifier: MIT
// The StatusNotifier item of our own and its exported menu, read over a private session
// bus as a tray host reads them: which item is shown as a watcher comes and goes, what the
// host reads (the symbolic icon, the glyph, the dot overlay, the status), what its clicks
// do, and the menu's layout and clicks.
#include "fixtures/PrivateBus.h"
#include "shell/DBusMenuExporter_linux.h"
#include "shell/StatusNotifierItem_linux.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A watcher of the test's own, on a connection of its own: records the items that register.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    explicit FakeWatcher(const QString &connection)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)), m_connection(connection)
    {
    }
    ~FakeWatcher() override
    {
        stop();
        QDBusConnection::disconnectFromBus(m_connection);
    }
    bool start()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(kWatcherName);
    }
    void stop()
    {
        m_bus.unregisterService(kWatcherName);
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
    bool hostRegistered() const { return true; }
    QStringList items;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { items.append(service); }

private:
    QDBusConnection m_bus;
    QString m_connection;
};

// The host's side: a connection of its own that reads the item.
QDBusConnection hostBus() { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("host")); }

QVariant itemProperty(const QString &service, const QString &name)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, StatusNotifierItem::kPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusReply<QDBusVariant> reply = hostBus().call(get, QDBus::BlockWithGui, 5000);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

SniPixmaps pixmapsOf(const QVariant &value) { return qdbus_cast<SniPixmaps>(value.value<QDBusArgument>()); }

bool nameOwned(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(name).value();
}

// How many pixels of `image`, laid on a bar of `bar`, stand out from it.
int standOut(const QImage &image, const QColor &bar)
{
    QImage onBar(image.size(), QImage::Format_ARGB32_Premultiplied);
    onBar.fill(bar);
    QPainter p(&onBar);
    p.drawImage(0, 0, image);
    p.end();
    int n = 0;
    for (int y = 0; y < onBar.height(); ++y)
        for (int x = 0; x < onBar.width(); ++x)
            if (std::abs(onBar.pixelColor(x, y).lightnessF() - bar.lightnessF()) > 0.4f)
                ++n;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(IndicatorColor)

class TestStatusNotifierItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("VIREO_PRIVATE_BUS"))
            QSKIP("needs dbus-daemon (Debian package dbus-daemon) for a private session bus");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!nameOwned(kWatcherName));
    }

    // One item at a time: Qt's while no watcher is on the bus, ours while one is, switched
    // by the watcher's name coming and going, and registered again with each new watcher.
    void followsTheWatcher()
    {
        TrayIcon tray;
        auto *item = static_cast<StatusNotifierItem *>(tray.statusItem());
        tray.show();
        QTRY_COMPARE_WITH_TIMEOUT(item->state(), StatusItem::State::inactive, 5000);
        QVERIFY(tray.item()->isVisible());

        {
            FakeWatcher watcher(QStringLiteral("watcher1"));
            QVERIFY(watcher.start());
            QTRY_COMPARE_WITH_TIMEOUT(item->state(), StatusItem::State::active, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(watcher.items, QStringList{item->serviceName()}, 5000);
            QVERIFY(nameOwned(item->serviceName()));
            QVERIFY(!tray.item()->isVisible());
            QCOMPARE(itemProperty(item->serviceName(), QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(item->state(), StatusItem::State::inactive, 5000);
        QVERIFY(tray.item()->isVisible());
        QCOMPARE(itemProperty(item->serviceName(), QStringLiteral("Status")).toString(), QStringLiteral("Passive"));

        FakeWatcher again(QStringLiteral("watcher2"));
        QVERIFY(again.start());
        QTRY_COMPARE_WITH_TIMEOUT(again.items, QStringList{item->serviceName()}, 5000);
        QVERIFY(!tray.item()->isVisible());
    }

    // What a host reads: the symbolic icon where IconThemePath says, a glyph that shows on
    // dark and light bars, the dot in its colour as the overlay, and no call for attention.
    void whatTheHostReads_data()
    {
        QTest::addColumn<IndicatorColor>("color");
        QTest::newRow("gray") << IndicatorColor::gray;
        QTest::newRow("green") << IndicatorColor::green;
        QTest::newRow("orange") << IndicatorColor::orange;
        QTest::newRow("red") << IndicatorColor::red;
    }
    void whatTheHostReads()
    {
        QFETCH(IndicatorColor, color);
        FakeWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        TrayIcon tray;
        auto *item = static_cast<StatusNotifierItem *>(tray.statusItem());
        tray.show();
        tray.showStatus(color, QStringLiteral("Server status: 1 running"));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 5000);
        const QString service = item->serviceName();

        QCOMPARE(itemProperty(service, QStringLiteral("IconName")).toString(),
                 QStringLiteral("vireo-toolbar-symbolic"));
        const QString themePath = itemProperty(service, QStringLiteral("IconThemePath")).toString();
        QVERIFY2(QFile::exists(themePath + QStringLiteral("/hicolor/scalable/apps/vireo-toolbar-symbolic.svg")),
                 qPrintable(themePath));
        QCOMPARE(itemProperty(service, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(itemProperty(service, QStringLiteral("AttentionIconName")).toString(), QString());
        QCOMPARE(itemProperty(service, QStringLiteral("ItemIsMenu")).toBool(), false);
        QCOMPARE(itemProperty(service, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 StatusNotifierItem::kMenuPath);
        const auto toolTip =
            qdbus_cast<SniToolTip>(itemProperty(service, QStringLiteral("ToolTip")).value<QDBusArgument>());
        QCOMPARE(toolTip.title, QStringLiteral("Server status: 1 running"));

        // The glyph shows on a dark bar and on a light one, at every size: a host that
        // shows the pixmap as it is gives no hint of its bar's colour.
        const SniPixmaps icon = pixmapsOf(itemProperty(service, QStringLiteral("IconPixmap")));
        QVERIFY(!icon.isEmpty());
        for (const SniPixmap &pixmap : icon) {
            const QImage image = pixmap.toImage();
            QVERIFY(!image.isNull());
            const int onDark = standOut(image, QColor(0x20, 0x20, 0x20));
            const int onLight = standOut(image, QColor(0xf0, 0xf0, 0xf0));
            // A quarter of a pixel per pixel of the side: the strokes of the three units.
            const int enough = pixmap.width * pixmap.height / 16;
            QVERIFY2(onDark >= enough && onLight >= enough,
                     qPrintable(QStringLiteral("%1 px: %2 pixels stand out on a dark bar, %3 on a light one")
                                    .arg(pixmap.width)
                                    .arg(onDark)
                                    .arg(onLight)));
        }
        // The dot: its colour in the middle, nothing in the corners.
        const SniPixmaps overlay = pixmapsOf(itemProperty(service, QStringLiteral("OverlayIconPixmap")));
        QVERIFY(!overlay.isEmpty());
        for (const SniPixmap &pixmap : overlay) {
            const QImage image = pixmap.toImage();
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), indicatorQColor(color));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        }
    }

    // A new dot colour is announced as a new overlay, an unchanged one not at all.
    void announcesWhatChanged()
    {
        FakeWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        TrayIcon tray;
        auto *item = static_cast<StatusNotifierItem *>(tray.statusItem());
        tray.show();
        tray.showStatus(IndicatorColor::green, QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 5000);
        QDBusConnection host = hostBus();
        QSignalSpy spy(this, SIGNAL(overlayAnnounced()));
        QVERIFY(host.connect(item->serviceName(), StatusNotifierItem::kPath,
                             QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewOverlayIcon"), this,
                             SIGNAL(overlayAnnounced())));
        const int sent = item->looksSent();
        tray.showStatus(IndicatorColor::green, QStringLiteral("b"));
        QCOMPARE(item->looksSent(), sent);
        tray.showStatus(IndicatorColor::red, QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
        QCOMPARE(pixmapsOf(itemProperty(item->serviceName(), QStringLiteral("OverlayIconPixmap")))
                     .first()
                     .toImage()
                     .pixelColor(8, 8),
                 indicatorQColor(IndicatorColor::red));
    }

    // The host's clicks: Activate is a click on the tray item, at the place the host gives.
    void clicksFromTheHost_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QRect>("anchor");
        QTest::newRow("click") << "Activate" << 300 << 10 << int(QSystemTrayIcon::Trigger) << QRect(300, 10, 1, 1);
        QTest::newRow("click, no place") << "Activate" << 0 << 0 << int(QSystemTrayIcon::Trigger) << QRect();
        QTest::newRow("middle click") << "SecondaryActivate" << 5 << 6 << int(QSystemTrayIcon::MiddleClick)
                                      << QRect(5, 6, 1, 1);
    }
    void clicksFromTheHost()
    {
        QFETCH(QString, method);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, reason);
        QFETCH(QRect, anchor);
        FakeWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        TrayIcon tray;
        auto *item = static_cast<StatusNotifierItem *>(tray.statusItem());
        tray.show();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 5000);
        QSignalSpy clicked(tray.item(), &QSystemTrayIcon::activated);
        QDBusMessage call = QDBusMessage::createMethodCall(item->serviceName(), StatusNotifierItem::kPath,
                                                           QStringLiteral("org.kde.StatusNotifierItem"), method);
        call << x << y;
        hostBus().asyncCall(call);
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 5000);
        QCOMPARE(clicked.first().at(0).toInt(), reason);
        QCOMPARE(tray.anchor(), anchor);
    }

    // dbusmenu's labels: mnemonics as "_", a literal "_" doubled, "&&" a literal "&".
    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << "Quit VireoToolbar"
                               << "Quit VireoToolbar";
        QTest::newRow("mnemonic") << "&Settings\u2026"
                                  << "_Settings\u2026";
        QTest::newRow("underscore") << "vm_name"
                                    << "vm__name";
        QTest::newRow("ampersand") << "Start && Stop"
                                   << "Start & Stop";
    }
    void labels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(DBusMenuExporter::labelFor(text), label);
    }

    // The exported menu as a host reads it, its clicks, and its changes announced.
    void exportedMenu()
    {
        FakeWatcher watcher(QStringLiteral("watcher"));
        QVERIFY(watcher.start());
        QMenu menu;
        QAction *settings = menu.addAction(QStringLiteral("Settings\u2026"));
        QAction *hidden = menu.addAction(QStringLiteral("Open Parallels Desktop"));
        hidden->setVisible(false);
        QAction *off = menu.addAction(QStringLiteral("Off"));
        off->setEnabled(false);
        menu.addSeparator();
        QMenu *sub = menu.addMenu(QStringLiteral("More"));
        sub->addAction(QStringLiteral("Inner"));
        TrayIcon tray;
        auto *item = static_cast<StatusNotifierItem *>(tray.statusItem());
        tray.setContextMenu(&menu);
        tray.show();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.items.size(), 1, 5000);

        QDBusInterface remote(item->serviceName(), StatusNotifierItem::kMenuPath,
                              QStringLiteral("com.canonical.dbusmenu"), hostBus());
        QDBusMessage reply = remote.call(QDBus::BlockWithGui, QStringLiteral("GetLayout"), 0, -1, QStringList());
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const uint revision = reply.arguments().at(0).toUInt();
        const auto layout = qdbus_cast<DBusMenuLayout>(reply.arguments().at(1).value<QDBusArgument>());
        QCOMPARE(layout.children.size(), 5);
        QCOMPARE(layout.children[0].properties.value("label").toString(), QStringLiteral("Settings\u2026"));
        QCOMPARE(layout.children[1].properties.value("visible").toBool(), false);
        QCOMPARE(layout.children[2].properties.value("enabled").toBool(), false);
        QCOMPARE(layout.children[3].properties.value("type").toString(), QStringLiteral("separator"));
        QCOMPARE(layout.children[4].properties.value("children-display").toString(), QStringLiteral("submenu"));
        QCOMPARE(layout.children[4].children.size(), 1);
        QCOMPARE(layout.children[4].children[0].properties.value("label").toString(), QStringLiteral("Inner"));

        // A click on an entry runs it; one on a disabled entry does not.
        QSignalSpy ran(settings, &QAction::triggered);
        QSignalSpy ranOff(off, &QAction::triggered);
        remote.call(QDBus::BlockWithGui, QStringLiteral("Event"), layout.children[2].id, QStringLiteral("clicked"),
                    QVariant::fromValue(QDBusVariant(0)), 0u);
        remote.call(QDBus::BlockWithGui, QStringLiteral("Event"), layout.children[0].id, QStringLiteral("clicked"),
                    QVariant::fromValue(QDBusVariant(0)), 0u);
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 1, 5000);
        QCOMPARE(ranOff.size(), 0);

        // A change: a new layout with a later revision, once.
        QSignalSpy updated(this, SIGNAL(layoutAnnounced(uint, int)));
        QVERIFY(hostBus().connect(item->serviceName(), StatusNotifierItem::kMenuPath,
                                  QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"), this,
                                  SIGNAL(layoutAnnounced(uint, int))));
        hidden->setVisible(true);
        hidden->setText(QStringLiteral("Open virt-manager"));
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, 5000);
        QVERIFY(updated.first().at(0).toUInt() > revision);
        reply = remote.call(QDBus::BlockWithGui, QStringLiteral("GetLayout"), 0, -1, QStringList());
        const auto after = qdbus_cast<DBusMenuLayout>(reply.arguments().at(1).value<QDBusArgument>());
        QCOMPARE(after.children[1].properties.value("label").toString(), QStringLiteral("Open virt-manager"));
        QVERIFY(!after.children[1].properties.contains("visible"));
    }

Q_SIGNALS:
    void overlayAnnounced();
    void layoutAnnounced(uint revision, int parent);
};

int main(int argc, char **argv)
{
    // Never the user's bus: without a private one the session bus is none at all.
    if (PrivateBus::start())
        ::setenv("VIREO_PRIVATE_BUS", "1", 1);
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        TestStatusNotifierItem test;
        status = QTest::qExec(&test, argc, argv);
    }
    PrivateBus::stop();
    return status;
}

#include "tst_statusnotifieritem.moc"
