// SPDX-License-Identifier: MIT
// Longer words must still fit: under a pseudo-translation that makes every text of ours
// 40 % longer (in brackets, so a cut end shows), each label, button, group title and menu
// entry of the panel, the settings window (both pages) and the editor is shown whole.
// Only the names in rows elide, on purpose. The German translation and the English texts
// are held to the same.

#include "app/Preferences.h"
#include "app/VireoVMController.h"
#include "core/Translations.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/PreferencesPage.h"
#include "ui/ServerCommands.h"
#include "ui/ServerContextMenu.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

#include <cmath>
#include <memory>

namespace {

// Every text of ours, 40 % longer: "[", the text, letters, "]". Qt's own contexts (they
// all start with "Q") are left alone, so its key names and the like keep working.
class PseudoTranslator : public QTranslator {
public:
    // No catalogue file is loaded here, so the base class would report the translator as empty;
    // installTranslator() returns false for such a translator and sends no LanguageChange event.
    bool isEmpty() const override { return false; }
    // The source text is copied whole, so placeholders such as %1 survive and are filled in as
    // usual. Disambiguation and plural count are ignored.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // A null string tells Qt that this translator has no answer, so it asks the next one and
        // finally falls back to the source text.
        if (!context || !source || *source == '\0' || context[0] == 'Q')
            return {};
        const QString text = QString::fromUtf8(source);
        // The two brackets count towards the extra length. "Cancel" has 6 letters: 2.4 rounds up
        // to 3, so one padding letter is left and the result is "[Cancela]". "Save" gets 2, the
        // brackets alone. The minimum of 2 keeps extra - 2 from going negative for a single-letter
        // text.
        const qsizetype extra = std::max<qsizetype>(2, qsizetype(std::ceil(double(text.size()) * 0.4)));
        QString padding;
        // The letters start again at "a" after "z". They hold no space, so they lengthen the last
        // word and offer no new place to wrap.
        for (qsizetype i = 0; i < extra - 2; ++i)
            padding += QChar(u'a' + char16_t(i % 26));
        return QLatin1Char('[') + text + padding + QLatin1Char(']');
    }
};

// Gives failure messages something to find the widget by: its object name, or its class name where
// none is set.
QString describe(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return name;
}

// What of root's visible texts does not fit where it is shown: a one-line text wider than
// its widget, wrapped text taller than it, a widget that reaches past its parent's sides,
// a group box title wider than the box, a menu wider than the screen.
QStringList clippedTexts(QWidget *root, const QSet<QString> &elidedOnPurpose)
{
    QStringList found;
    // Both numbers are pixels: heights for a wrapped label, widths or right edges for the rest.
    const auto report = [&](const QWidget *widget, const QString &text, int need, int have) {
        found << QStringLiteral("%1 \"%2\": needs %3, has %4").arg(describe(widget), text).arg(need).arg(have);
    };
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // A widget on a hidden page may never have been laid out, so its size proves nothing. A
        // child that is a window of its own, such as a menu, is placed on the screen and not
        // inside its parent; menus get their own loop below.
        if (!widget->isVisible() || widget->isWindow())
            continue;
        // Skips this widget alone. Its children come up in the loop by themselves and are still
        // checked.
        if (elidedOnPurpose.contains(widget->objectName()))
            continue;
        if (const auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text().isEmpty())
                continue;
            if (label->wordWrap()) {
                // A wrapping label gives way in height, not width. If its text breaks into three
                // lines of 16 pixels at the present width, it needs 48, and a height of 32 would
                // cut the last line.
                const int need = label->heightForWidth(label->width());
                if (need > label->height())
                    report(label, label->text(), need, label->height());
            } else if (label->sizeHint().width() > label->width()) {
                report(label, label->text(), label->sizeHint().width(), label->width());
            }
        } else if (const auto *button = qobject_cast<QAbstractButton *>(widget)) {
            // The size hint covers icon and margins as well as the text. Buttons without text have
            // nothing to cut and are left out.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
                report(button, button->text(), button->sizeHint().width(), button->width());
        } else if (const auto *combo = qobject_cast<QComboBox *>(widget)) {
            // By default the size hint of a combo box covers its widest entry, so the current text
            // in the report need not be the one that is too long.
            if (combo->sizeHint().width() > combo->width())
                report(combo, combo->currentText(), combo->sizeHint().width(), combo->width());
        } else if (const auto *box = qobject_cast<QGroupBox *>(widget)) {
            // The title is measured directly and 16 pixels are added: a title 184 pixels wide asks
            // for a box of at least 200.
            const int need = box->fontMetrics().horizontalAdvance(box->title()) + 16;
            if (!box->title().isEmpty() && need > box->width())
                report(box, box->title(), need, box->width());
        }
        // Inside its parent, side to side (a scroll area's content scrolls up and down only).
        const QWidget *parent = widget->parentWidget();
        // right() is x + width - 1, hence the - 1 on the parent's side: a child at x 0 and 100
        // wide ends at 99 and just fits a parent of 100. This check applies to every widget that
        // got this far, also those without text.
        if (parent && (widget->x() < 0 || widget->geometry().right() > parent->width() - 1)) {
            const auto *label = qobject_cast<QLabel *>(widget);
            const auto *button = qobject_cast<QAbstractButton *>(widget);
            const QString text = label ? label->text() : button ? button->text() : QString();
            report(widget, text, widget->geometry().right() + 1, parent->width());
        }
    }
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    // Menus are measured by size hint, so they need not be open. The width belongs to the whole
    // menu: one entry that is too long lists every entry except the separators.
    for (QMenu *menu : root->findChildren<QMenu *>()) {
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator() && menu->sizeHint().width() > screenWidth)
                found << QStringLiteral("menu %1 \"%2\"").arg(menu->objectName(), action->text());
        }
    }
    return found;
}

// The texts a case is shown in: the pseudo-translation, a locale's (German), or our own (C).
class Language {
public:
    // Must be constructed before the widgets of a case, because they look up their texts while
    // they are being built.
    explicit Language(const QString &name)
    {
        if (name == QLatin1String("pseudo"))
            QCoreApplication::installTranslator(&m_pseudo);
        else
            installTranslations(QLocale(name));
    }
    // Both steps run whichever language was chosen; removing a translator that was not installed
    // does nothing. The next case therefore starts from the English texts.
    ~Language()
    {
        QCoreApplication::removeTranslator(&m_pseudo);
        installTranslations(QLocale::c());
    }

private:
    // Qt keeps only a pointer to an installed translator, so it has to live as long as the case
    // does.
    PseudoTranslator m_pseudo;
};

ServerDefinition server(const QString &name, std::optional<qint64> mailpit)
{
    // The "-vm" suffix ties a server to the status replies in panel(), which are registered for
    // "Alpha-vm", "Beta-vm" and "Gamma-vm".
    ServerDefinition s = makeServer(name, name + QStringLiteral("-vm"), QStringLiteral("10.211.55.3"));
    s.mailpitPort = mailpit;
    return s;
}

} // namespace

// Qt Test calls each slot whose name ends in _data first and then runs the slot of the same name
// once per row. Each fitting test puts its language in place, shows the window, waits until it is
// exposed and only then measures it.
class TestTextFit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode moves the standard paths to separate locations, away from the user's own settings
    // and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void languagesReachOurTexts();

    void panel_data();
    void panel();
    void settingsWindow_data();
    void settingsWindow();
    void editor_data();
    void editor();
};

// Guards the other tests: if a translator were not reached, they would measure the English texts
// three times over and still pass.
void TestTextFit::languagesReachOurTexts()
{
    {
        const Language pseudo(QStringLiteral("pseudo"));
        QCOMPARE(QCoreApplication::translate("ServerEditor", "Cancel"), QStringLiteral("[Cancela]"));
        QCOMPARE(QCoreApplication::translate("ServerEditor", "Save"), QStringLiteral("[Save]"));
        // Qt's own contexts stay as they are.
        QCOMPARE(QCoreApplication::translate("QShortcut", "Ctrl"), QStringLiteral("Ctrl"));
    }
    {
        const Language german(QStringLiteral("de_DE"));
        QCOMPARE(QCoreApplication::translate("ServerEditor", "Cancel"), QStringLiteral("Abbrechen"));
    }
    // Both Language objects are gone by now, so this checks that their destructors bring the
    // English text back.
    QCOMPARE(QCoreApplication::translate("ServerEditor", "Cancel"), QStringLiteral("Cancel"));
}

void TestTextFit::panel_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expanded");
    // Three languages times three server states give nine rows. The second column is the name of a
    // server that panel() creates, and panel() fails on a name it cannot find.
    for (const char *language : {"pseudo", "de_DE", "C"}) {
        const QString l = QString::fromLatin1(language);
        QTest::newRow(qPrintable(l + QStringLiteral(", a running server open"))) << l << "Alpha";
        QTest::newRow(qPrintable(l + QStringLiteral(", a stopped server open"))) << l << "Beta";
        QTest::newRow(qPrintable(l + QStringLiteral(", a suspended server open"))) << l << "Gamma";
    }
}

void TestTextFit::panel()
{
    QFETCH(QString, language);
    QFETCH(QString, expanded);
    const Language shown(language);
    FakePrlctl prlctl;
    // The wait below counts these four VMs, and the id "{u}" returns in the object name "vm:{u}"
    // of the row that gets ticked.
    prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")},
              {R"([{"uuid":"{u}","name":"Ubuntu Server","status":"running"},
                   {"uuid":"{d}","name":"Debian Mail","status":"stopped"},
                   {"uuid":"{w}","name":"Win11 Dev","status":"stopped"},
                   {"uuid":"{m}","name":"macOS Sonoma","status":"paused"}])",
               0,
               0,
               {}});
    prlctl.on({QStringLiteral("status"), QStringLiteral("Alpha-vm")}, {"VM Alpha-vm exist running\n", 0, 0, {}});
    prlctl.on({QStringLiteral("status"), QStringLiteral("Beta-vm")}, {"VM Beta-vm exist stopped\n", 0, 0, {}});
    prlctl.on({QStringLiteral("status"), QStringLiteral("Gamma-vm")}, {"VM Gamma-vm exist suspended\n", 0, 0, {}});
    TestEnvironment test(prlctl);
    // With an hour between status checks, no timed refresh changes the panel while it is measured.
    test.env.statusInterval = std::chrono::hours(1);
    const QList<ServerDefinition> servers = {server(QStringLiteral("Alpha"), 8025), server(QStringLiteral("Beta"), {}),
                                             server(QStringLiteral("Gamma"), 8025)};
    // Stored before the controller is created, so that it finds the servers when it starts.
    test.storeServers(servers);
    VireoVMController controller(test.env);
    // Status replies arrive through the event loop. Measuring sooner could catch the panel in a
    // passing state instead of the one this row is about.
    QVERIFY(spinUntil([&] {
        return !controller.discovering() && controller.discoveredVMs().size() == 4 &&
               controller.statuses().value(servers[2].id).is(VMStatus::Case::suspended);
    }));

    auto preferences = std::make_shared<Preferences>(std::make_shared<MemoryUserDefaults>());
    ServerCommandTable commands(controller, preferences);
    VireoMenuView view(controller, &commands);
    ServerMenus menus(controller, commands);
    menus.attach(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Every group open, a VM ticked (the selection bar shows), one server open.
    for (QWidget *group : view.findChildren<QWidget *>(QStringLiteral("groupRow")))
        if (auto *button = qobject_cast<QAbstractButton *>(group))
            button->click();
    // The VM rows turn up after their group is opened, and the next statement uses the found row
    // without a null check.
    QTRY_VERIFY_WITH_TIMEOUT(view.findChild<QWidget *>(QStringLiteral("vm:{u}")), 5000);
    if (auto *tick =
            view.findChild<QWidget *>(QStringLiteral("vm:{u}"))->findChild<QAbstractButton *>(QStringLiteral("vmTick")))
        tick->click();
    // Points into servers, which is const and lives to the end of the test, so the pointer is
    // still good for menuFor() below.
    const ServerDefinition *open = nullptr;
    for (const ServerDefinition &s : servers)
        if (s.name == expanded)
            open = &s;
    QVERIFY(open);
    QWidget *row = view.findChild<QWidget *>(QStringLiteral("server:") + uuidText(open->id));
    QVERIFY(row);
    row->findChild<QAbstractButton *>(QStringLiteral("serverHeader"))->click();
    // Opening a server takes effect after the click returns, so the test polls until its actions
    // are visible; until then clippedTexts() would skip them as hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!row->findChildren<QAbstractButton *>().isEmpty() &&
                                 row->findChild<QWidget *>(QStringLiteral("serverActions"))->isVisible(),
                             5000);
    // Lets pending layout and resize events run, since the geometry read next is only final after
    // them.
    QTest::qWait(50);

    const QSet<QString> names = {QStringLiteral("serverName"), QStringLiteral("vmName"), QStringLiteral("groupName")};
    QStringList clipped = clippedTexts(&view, names);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));

    // The alert over it, with one of the longer failures.
    controller.setLastError(
        QCoreApplication::translate("VireoVMController",
                                    "Could not keep a copy of the unreadable server list, so nothing was saved."));
    QTRY_VERIFY_WITH_TIMEOUT(view.alertShown(), 5000);
    QTest::qWait(50);
    clipped = clippedTexts(&view, names);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));

    // The row's own menu and the header's "All servers" menu.
    QMenu *rowMenu = commands.menuFor(*open, &view);
    QVERIFY(rowMenu);
    // The menu is never opened; its size hint already tells how wide it would be.
    QVERIFY2(rowMenu->sizeHint().width() <= QGuiApplication::primaryScreen()->availableGeometry().width(),
             "the row menu is wider than the screen");
    delete rowMenu;
}

void TestTextFit::settingsWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("preferencesPage");
    QTest::addColumn<bool>("libvirt");
    // The libvirt column matters for the Preferences page alone, so there is no servers row with
    // it: nine rows in all.
    for (const char *language : {"pseudo", "de_DE", "C"}) {
        const QString l = QString::fromLatin1(language);
        QTest::newRow(qPrintable(l + QStringLiteral(", servers, one selected"))) << l << false << false;
        QTest::newRow(qPrintable(l + QStringLiteral(", Preferences, Parallels Desktop"))) << l << true << false;
        QTest::newRow(qPrintable(l + QStringLiteral(", Preferences, libvirt"))) << l << true << true;
    }
}

void TestTextFit::settingsWindow()
{
    QFETCH(QString, language);
    QFETCH(bool, preferencesPage);
    QFETCH(bool, libvirt);
    // Skips just the current row, so a build without libvirt still runs the other six.
    if (libvirt && !libvirtBackendBuilt())
        QSKIP("this build has no libvirt backend");
    const Language shown(language);
    FakePrlctl prlctl;
    prlctl.otherwise({"[]", 0, 0, {}});
    prlctl.onPattern("'status '*", {"VM vm exist running\n", 0, 0, {}});
    TestEnvironment test(prlctl);
    test.env.statusInterval = std::chrono::hours(1);
    // This URI selects libvirt's built-in test driver, which needs no real hypervisor.
    if (libvirt)
        test.env.hypervisor = HypervisorChoice::libvirt(QStringLiteral("test:///default"));
    const QList<ServerDefinition> servers = {server(QStringLiteral("Alpha"), 8025), server(QStringLiteral("Beta"), {})};
    test.storeServers(servers);
    VireoVMController controller(test.env);
    QVERIFY(spinUntil([&] { return !controller.discovering(); }));

    auto preferences = std::make_shared<Preferences>(std::make_shared<MemoryUserDefaults>());
    // Callbacks with fixed answers, so the case neither reads nor changes the real login item.
    PreferencesPage::LoginItem login{[] { return true; }, [](bool) { return std::optional<QString>(); }};
    SettingsView view(controller);
    view.setPreferencesPage(new PreferencesPage(preferences, login, &controller));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setSelection(servers[0].id);
    // clippedTexts() passes over hidden widgets, so one run covers just the page in front; that is
    // why each page has rows of its own.
    if (preferencesPage)
        view.showPreferences();
    QTest::qWait(50);

    // The connections' own names and URIs are the user's, of any length: their list elides
    // them and shows the whole entry as its tooltip.
    const QStringList clipped = clippedTexts(&view, {QStringLiteral("connectionList")});
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

void TestTextFit::editor_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("isNew");
    for (const char *language : {"pseudo", "de_DE", "C"}) {
        const QString l = QString::fromLatin1(language);
        QTest::newRow(qPrintable(l + QStringLiteral(", Add Server"))) << l << true;
        QTest::newRow(qPrintable(l + QStringLiteral(", Edit Server"))) << l << false;
    }
}

void TestTextFit::editor()
{
    QFETCH(QString, language);
    QFETCH(bool, isNew);
    const Language shown(language);
    // The VM name label is passed in by the caller, so it has to be translated here, after the
    // language is in place.
    ServerEditor editor(server(QStringLiteral("Alpha"), 8025), isNew,
                        QCoreApplication::translate("ParallelsBackend", "Parallels VM name"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Nothing in the editor may elide, so the set of exceptions is empty.
    const QStringList clipped = clippedTexts(&editor, {});
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// The macro creates the QApplication that widgets need. The moc file is included below it because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
