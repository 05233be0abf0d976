// SPDX-License-Identifier: MIT
// Keyboard focus and hover in the panel while rows redraw under them. A power action
// disables the button that was pressed; the focus must stay with that server (a second
// key press must never reach another server's VM), and nothing may scroll.
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include "app/VireoVMController.h"
#include "ui/panel/VireoMenuView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

const QStringList kList{QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")};

QtMessageHandler g_previous = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    g_previous(type, context, message);
}

// Servers "s0" … whose VMs "vm0" … all run; power actions take `powerDelayMs`.
struct FocusRig {
    explicit FocusRig(int count, int powerDelayMs = 1500) : t(prlctl)
    {
        prlctl.on(kList, {QByteArray("[]"), 0, 0, {}});
        prlctl.onPattern(QStringLiteral("'status '*"), {QByteArray("VM x exist running\n"), 0, 0, {}});
        for (const char *verb : {"'stop '*", "'start '*", "'restart '*"})
            prlctl.onPattern(QString::fromLatin1(verb), {QByteArray(), 0, powerDelayMs, {}});
        t.env.statusInterval = std::chrono::hours(1);
        t.env.powerActionPause = std::chrono::milliseconds(10);
        for (int i = 0; i < count; ++i) {
            ServerDefinition s = makeServer(QStringLiteral("s%1").arg(i), QStringLiteral("vm%1").arg(i));
            s.mailpitPort = 8025;
            servers << s;
        }
        t.storeServers(servers);
        vm = std::make_unique<VireoVMController>(t.env);
        if (!spinUntil([&] {
                return !vm->discovering() && vm->statuses().size() == servers.size() &&
                       vm->statusFor(servers.last().id).is(VMStatus::Case::running);
            }))
            qWarning("start-up did not settle");
        view = std::make_unique<VireoMenuView>(vm.operator*());
        view->show();
        QApplication::setActiveWindow(view.get());
        if (!QTest::qWaitForWindowActive(view.get()))
            qWarning("panel not active");
    }
    ~FocusRig()
    {
        view.reset();
        spinUntil([&] { return vm->busyServers().isEmpty(); }, 5000);
        vm.reset();
    }

    QWidget *row(int i) const
    {
        return view->findChild<QWidget *>(QStringLiteral("server:") + uuidText(servers.at(i).id));
    }
    QAbstractButton *button(int i, const QString &label) const
    {
        QWidget *r = row(i);
        return r ? r->findChild<QAbstractButton *>(label) : nullptr;
    }
    // The server row that holds the keyboard focus, or -1.
    int focusedRow() const
    {
        QWidget *focus = view->focusWidget();
        for (int i = 0; i < servers.size(); ++i) {
            if (focus && (focus == row(i) || row(i)->isAncestorOf(focus)))
                return i;
        }
        return -1;
    }
    // Power commands prlctl received for VMs other than `vmName`.
    QList<QStringList> powerCallsNotFor(const QString &vmName) const
    {
        QList<QStringList> out;
        for (const QStringList &call : prlctl.calls()) {
            if (call.value(0) != QLatin1String("status") && call.value(0) != QLatin1String("list") &&
                call.value(1) != vmName)
                out << call;
        }
        return out;
    }
    // Expands a row the way a click on its header does, and lets it draw.
    void expand(int i) const
    {
        QWidget *r = row(i);
        auto *header = r ? r->findChild<QAbstractButton *>(QStringLiteral("serverHeader")) : nullptr;
        if (!header)
            return;
        header->click();
        settle();
    }
    void settle() const
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    FakePrlctl prlctl;
    TestEnvironment t;
    QList<ServerDefinition> servers;
    std::unique_ptr<VireoVMController> vm;
    std::unique_ptr<VireoMenuView> view;
};

} // namespace

class TestPanelFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { g_previous = qInstallMessageHandler(quietHandler); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    // The button pressed, the row it sits in, and the other expanded row whose buttons
    // come next in the focus chain.
    void focusStaysInItsRowAfterAPowerAction_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("acted");
        QTest::addColumn<int>("other");
        QTest::newRow("stop, other row below") << QStringLiteral("Stop") << 1 << 14;
        QTest::newRow("force stop, other row below") << QStringLiteral("Force Stop") << 1 << 14;
        QTest::newRow("restart, other row above") << QStringLiteral("Restart") << 14 << 1;
    }

    void focusStaysInItsRowAfterAPowerAction()
    {
        QFETCH(QString, label);
        QFETCH(int, acted);
        QFETCH(int, other);
        FocusRig rig(20);
        // Expanded in this order, so the other row's buttons follow the acted one's in
        // the order they were made.
        rig.expand(acted);
        rig.expand(other);

        auto *scroll = rig.view->findChild<QScrollArea *>(QStringLiteral("panelScroll"));
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        QAbstractButton *pressed = rig.button(acted, label);
        QVERIFY(pressed && pressed->isEnabled());
        scroll->ensureWidgetVisible(pressed);
        rig.settle();
        const int scrolled = scroll->verticalScrollBar()->value();
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(rig.view->focusWidget(), pressed);
        rig.prlctl.clearCalls();

        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(rig.vm->busyServers().contains(rig.servers.at(acted).id), 5000);
        rig.settle();
        QVERIFY(!rig.button(acted, label) || !rig.button(acted, label)->isEnabled());

        QCOMPARE(rig.focusedRow(), acted);
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);

        // The next key goes wherever the focus is now: never to the other server.
        QWidget *focus = rig.view->focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Space);
        rig.settle();
        QTRY_VERIFY_WITH_TIMEOUT(rig.vm->busyServers().isEmpty(), 10000);
        QCOMPARE(rig.powerCallsNotFor(QStringLiteral("vm%1").arg(acted)), QList<QStringList>{});
        QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
    }

    // After a failed power action the alert takes the focus; OK gives it back to the row
    // the action came from even when that row's buttons changed meanwhile.
    void alertGivesFocusBackToTheRow()
    {
        FocusRig rig(6, 200);
        rig.prlctl.onPattern(QStringLiteral("'stop '*"), {QByteArray("Failed to stop\n"), 1, 200, {}});
        rig.expand(0);
        rig.expand(3);
        QAbstractButton *stop = rig.button(0, QStringLiteral("Stop"));
        QVERIFY(stop);
        stop->setFocus(Qt::TabFocusReason);
        rig.prlctl.clearCalls();
        QTest::keyClick(stop, Qt::Key_Space);

        QTRY_VERIFY_WITH_TIMEOUT(rig.view->alertShown(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.vm->busyServers().isEmpty(), 5000);
        auto *ok = rig.view->findChild<QAbstractButton *>(QStringLiteral("OK"));
        QVERIFY(ok);
        QTest::keyClick(ok, Qt::Key_Space);
        rig.settle();
        QVERIFY(!rig.view->alertShown());
        QCOMPARE(rig.focusedRow(), 0);

        QWidget *focus = rig.view->focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Space);
        rig.settle();
        QTRY_VERIFY_WITH_TIMEOUT(rig.vm->busyServers().isEmpty(), 5000);
        QCOMPARE(rig.powerCallsNotFor(QStringLiteral("vm0")), QList<QStringList>{});
    }

    // The wheel moves the rows under a pointer that stays where it is: the hover look
    // must leave the row that moved away and go to the one now under the pointer, before
    // the pointer moves again. Also when the wheel starts over an expanded row's button.
    void wheelScrollMovesTheHover_data()
    {
        QTest::addColumn<bool>("overActionButton");
        QTest::addColumn<int>("notches");
        QTest::newRow("header, one notch down") << false << -1;
        QTest::newRow("header, three notches down") << false << -3;
        QTest::newRow("action button, one notch down") << true << -1;
    }

    void wheelScrollMovesTheHover()
    {
        QFETCH(bool, overActionButton);
        QFETCH(int, notches);
        FocusRig rig(20);
        rig.expand(2);
        auto *scroll = rig.view->findChild<QScrollArea *>(QStringLiteral("panelScroll"));
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);

        QWidget *target = overActionButton ? static_cast<QWidget *>(rig.button(2, QStringLiteral("Stop")))
                                           : rig.row(3)->findChild<QAbstractButton *>(QStringLiteral("serverHeader"));
        QVERIFY(target);
        const QPoint local = target->rect().center();
        const QPoint global = target->mapToGlobal(local);
        // From elsewhere onto the target, as a pointer comes.
        QTest::mouseMove(rig.view.get(), QPoint(1, 1));
        QCursor::setPos(global);
        QTest::mouseMove(target, local);
        QTRY_VERIFY(target->underMouse());

        const QPoint viewportPos = scroll->viewport()->mapFromGlobal(global);
        QWheelEvent wheel(QPointF(viewportPos), QPointF(global), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroll->viewport(), &wheel);
        rig.settle();
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QVERIFY(!target->rect().contains(target->mapFromGlobal(global)));

        QTRY_VERIFY(!target->underMouse());
        // The hover look is on what the pointer is over now, and on nothing else.
        QWidget *now = QApplication::widgetAt(global);
        QVERIFY(now);
        const QList<QAbstractButton *> buttons = rig.view->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : buttons) {
            const bool under = b == now || b->isAncestorOf(now);
            QVERIFY2(b->underMouse() == under, qPrintable(b->objectName()));
        }
    }
};

QTEST_MAIN(TestPanelFocus)
#include "tst_panelfocus.moc"
