// SPDX-License-Identifier: MIT
// The program in German and in English: which locales find the translation, the one the
// system locale picks at start, and what the panel, the settings window, the editor, the
// tray menu and the notifications say in each. The English rows are the program's own
// texts, byte for byte.
#include "app/Notifications.h"
#include "app/VireoVMController.h"
#include "core/Translations.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/Backend.h"
#include "shell/VireoToolbarApp.h"
#include "ui/panel/VireoMenuView.h"
#include "ui/ServerEditor.h"
#include "ui/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

namespace {

// A controller over a fake prlctl whose VMs are all stopped and whose discovery finds none.
struct Rig {
    // The servers are stored before a test makes its controller, so a controller built on `t.env`
    // finds them already there. A Rig made with an empty list gives a program with no servers of
    // its own.
    explicit Rig(QList<ServerDefinition> servers) : t(prlctl)
    {
        // An empty JSON list is the answer to every call without a reply of its own, so discovery
        // ends with no virtual machines rather than with an error.
        prlctl.otherwise({"[]", 0, 0, {}});
        prlctl.onPattern("'status '*", {"VM vm exist stopped\n", 0, 0, {}});
        // An hour lies far beyond the longest wait in these tests, so no repeated status poll
        // falls into the middle of a case.
        t.env.statusInterval = std::chrono::hours(1);
        t.storeServers(servers);
    }
    // Declared before `t`, which is constructed from it: members are made in this order and
    // destroyed in reverse, so the fake is there for as long as the environment that uses it.
    FakePrlctl prlctl;
    TestEnvironment t;
};

// A missing label gives a marker such as "<no serverStatus>" instead of a null access. The
// comparison then fails with the name of the missing widget, and a waiting comparison can go on
// polling until the widget appears.
QString labelText(const QWidget &root, const char *name)
{
    const auto *label = root.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Same marker as in labelText. The lookup goes through QAbstractButton, so push buttons, tool
// buttons and the program's own button classes are all found by their object name.
QString buttonText(const QWidget &root, const char *name)
{
    const auto *button = root.findChild<QAbstractButton *>(QString::fromLatin1(name));
    return button ? button->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// Collects the texts of the buttons at any depth below the box, in the order Qt holds the
// children, so the lists in the data tables depend on that order. A null box gives an empty list,
// which lets a caller poll for a box that is not there yet.
QStringList buttonTexts(const QWidget *box)
{
    QStringList texts;
    if (!box)
        return texts;
    for (const QAbstractButton *button : box->findChildren<QAbstractButton *>())
        texts << button->text();
    return texts;
}

// The editor's form labels, top to bottom.
QStringList formLabels(const QWidget &editor)
{
    QStringList labels;
    // The named form widget is tried first. If it is missing, or its layout is not a QFormLayout,
    // the cast leaves null and the first form layout found below the editor is used.
    const auto *form = editor.findChild<QWidget *>(QStringLiteral("editorForm"));
    const auto *layout = form ? qobject_cast<QFormLayout *>(form->layout()) : nullptr;
    if (!layout)
        layout = editor.findChild<QFormLayout *>();
    // The null check sits in the loop condition, so an editor without any form layout yields an
    // empty list and a failed comparison, not a crash.
    for (int row = 0; layout && row < layout->rowCount(); ++row) {
        // Rows without an item in the label column, such as ones that span both columns, add
        // nothing; neither do rows whose label item is not a QLabel.
        if (const QLayoutItem *item = layout->itemAt(row, QFormLayout::LabelRole))
            if (const auto *label = qobject_cast<QLabel *>(item->widget()))
                labels << label->text();
    }
    return labels;
}

} // namespace

// Most tests follow one path: a `_data` slot fills a table with a locale and the expected texts,
// then the test installs that locale's translation, builds the real object over fakes and compares
// what it shows. The installed translation is state shared by the whole process, which is why it
// is set before anything is built and reset after each case.
class TestTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In test mode QStandardPaths answers with separate test directories, so nothing stored
    // through it lands among the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each case chooses its language; none leaks into the next.
    void cleanup() { installTranslations(QLocale::c()); }

    // Qt Test pairs slots by name: the one ending in `_data` runs first, and its namesake then
    // runs once for each row. The column names and types given there must match the QFETCH lines
    // of the test.
    void localesFindTheTranslation_data();
    void localesFindTheTranslation();
    void systemLocaleAtStart_data();
    void systemLocaleAtStart();
    // Takes no table, because its input comes through an environment variable set by the parent
    // process.
    void childReportsItsLanguage();
    void everyTextHasAGermanTranslation();
    void panelTexts_data();
    void panelTexts();
    void discoveryTexts_data();
    void discoveryTexts();
    void settingsWindowTexts_data();
    void settingsWindowTexts();
    void editorTexts_data();
    void editorTexts();
    void trayMenuTexts_data();
    void trayMenuTexts();
    void notificationTexts_data();
    void notificationTexts();
    void shutdownTimeoutRecognisedInEachLanguage_data();
    void shutdownTimeoutRecognisedInEachLanguage();
};

// `found` is what installTranslations returns and `settings` is the text seen afterwards. Both are
// checked, since a locale without a translation has to report false and also leave the source text
// in place.
void TestTranslations::localesFindTheTranslation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("settings");
    QTest::newRow("de_DE") << "de_DE" << true << QString::fromUtf8("Einstellungen…");
    QTest::newRow("de_AT (any German)") << "de_AT" << true << QString::fromUtf8("Einstellungen…");
    QTest::newRow("de_CH") << "de_CH" << true << QString::fromUtf8("Einstellungen…");
    QTest::newRow("C") << "C" << false << QString::fromUtf8("Settings…");
    QTest::newRow("en_US") << "en_US" << false << QString::fromUtf8("Settings…");
    QTest::newRow("en_GB") << "en_GB" << false << QString::fromUtf8("Settings…");
    QTest::newRow("fr_FR (none: English)") << "fr_FR" << false << QString::fromUtf8("Settings…");
}

void TestTranslations::localesFindTheTranslation()
{
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QFETCH(QString, settings);
    // QLocale is built from the name in the row, so the outcome does not depend on the language of
    // the machine that runs the test.
    QCOMPARE(installTranslations(QLocale(locale)), found);
    // The context and the source text together are the lookup key. The ellipsis is part of that
    // key: three dots instead would find no entry and return the English text unchanged.
    QCOMPARE(QCoreApplication::translate("VireoMenuView", "Settings\u2026"), settings);
    // A second language replaces the first rather than sitting below it.
    QCOMPARE(installTranslations(QLocale::c()), false);
    // Seeing the source text again shows that the German translator was really removed. After the
    // de_DE row, "Einstellungen…" would still appear here if it had stayed installed.
    QCOMPARE(QCoreApplication::translate("VireoMenuView", "Settings\u2026"), QString::fromUtf8("Settings…"));
}

// Each row is a set of NAME=value entries and the language they should lead to. LC_ALL outranks
// LC_MESSAGES, which outranks LANG, and a LANGUAGE list is tried from its front.
void TestTranslations::systemLocaleAtStart_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("LANG=de_DE.UTF-8") << QStringList{"LANG=de_DE.UTF-8"} << "de";
    QTest::newRow("LC_ALL wins over LANG") << QStringList{"LANG=de_DE.UTF-8", "LC_ALL=C.UTF-8"} << "en";
    QTest::newRow("LC_ALL=de_AT.UTF-8") << QStringList{"LANG=C.UTF-8", "LC_ALL=de_AT.UTF-8"} << "de";
    QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=C.UTF-8", "LC_MESSAGES=de_DE.UTF-8"} << "de";
    // French comes first but has no translation, so the search moves on to `de`, ahead of the `en`
    // behind it and the English in LANG.
    QTest::newRow("LANGUAGE list, first one we have") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=fr:de:en"} << "de";
    // English needs no translation file, yet it must end the search: going on to the next entry
    // would wrongly show German to someone who put English first.
    QTest::newRow("LANGUAGE English first") << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=en:de"} << "en";
    QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << "en";
    QTest::newRow("LANG=en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << "en";
}

// The system locale is read once, when the application object is made: so each case
// runs this test program again, with that environment, for childReportsItsLanguage.
void TestTranslations::systemLocaleAtStart()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, expected);
    // The child needs the rest of the environment, for example to find its libraries and display.
    // Only the four language variables are taken out, so that those of the machine cannot decide a
    // row that leaves them unset.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    // The first section is the name and everything after the first equals sign is the value:
    // "LANGUAGE=fr:de:en" becomes LANGUAGE with "fr:de:en".
    for (const QString &entry : std::as_const(environment))
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    // Carries the expected language to the child and also marks the process as a child; without it
    // childReportsItsLanguage skips itself.
    env.insert(QStringLiteral("VIREO_TRANSLATION_CHILD_EXPECTS"), expected);
    QProcess child;
    child.setProcessEnvironment(env);
    // Both output streams go into one, so the text printed on a failure holds the child's warnings
    // next to its test results.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The argument limits the child to that one test function. Without it the child would run the
    // whole class, this test included, and start children of its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childReportsItsLanguage")});
    // Also false when the program could not be started, so a failed start ends the test here.
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    // A Qt Test program exits with zero only when no test failed. A crash is checked on its own,
    // since the exit code means nothing then.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    // A skipped test exits with zero as well, so the exit code alone would accept a child that
    // never got its variable. The PASS line proves that the comparisons ran.
    QVERIFY2(output.contains(QLatin1String("PASS   : TestTranslations::childReportsItsLanguage()")),
             qPrintable(output));
}

// Only as the child of systemLocaleAtStart.
void TestTranslations::childReportsItsLanguage()
{
    const QString expected = qEnvironmentVariable("VIREO_TRANSLATION_CHILD_EXPECTS");
    // In an ordinary run of the whole class the variable is unset, and there is no expected
    // language to compare with.
    if (expected.isEmpty())
        QSKIP("run by systemLocaleAtStart with a locale of its choosing");
    // The call without an argument goes by the system locale, which is what the program does at
    // start. It reports true only when a translation was installed, so the rows expecting "en"
    // need false here.
    QCOMPARE(installTranslations(), expected == QLatin1String("de"));
    QCOMPARE(QCoreApplication::translate("TrayMenu", "Quit VireoToolbar"), expected == QLatin1String("de")
                                                                               ? QStringLiteral("VireoToolbar beenden")
                                                                               : QStringLiteral("Quit VireoToolbar"));
}

// lupdate's check is the ctest translations_complete; this one sees the compiled file hold
// a different text for each entry the sources have in common use.
void TestTranslations::everyTextHasAGermanTranslation()
{
    // Checked first, because without the translation each sample below would fail and hide the
    // real cause.
    QVERIFY(installTranslations(QLocale(QStringLiteral("de_DE"))));
    // Pairs of context and source text, drawn from different contexts. The source must match the
    // program's text exactly, since translate returns its input when it finds no entry.
    const std::pair<const char *, const char *> samples[] = {
        {"PanelRowModels", "Running"},        {"PanelRowModels", "Force Stop"},
        {"SettingsView", "Add Server\u2026"}, {"ServerEditor", "Save"},
        {"ServerMenus", "All servers"},       {"Process", "%1 did not finish within %2 and was stopped."},
        {"LibvirtTexts", "Domain name"},      {"SSHLauncher", "Cannot write %1: %2"},
    };
    for (const auto &[context, source] : samples) {
        const QString shown = QCoreApplication::translate(context, source);
        // An unchanged text means the entry is missing. For that reason a word that reads the same
        // in both languages, such as "Host", cannot serve as a sample.
        QVERIFY2(shown != QLatin1String(source), source);
        // Placeholders stay, each once.
        for (const char *mark : {"%1", "%2"})
            QCOMPARE(shown.count(QLatin1String(mark)), QString::fromUtf8(source).count(QLatin1String(mark)));
    }
}

// The status is a column of its own because the test uses it twice: as shown on the server's row
// and, with a small first letter, inside the accessible name of the header.
void TestTranslations::panelTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("footer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("English") << "C"
                             << QStringList{"PARALLELS VIRTUAL MACHINES", "INTEGRATED SERVERS", "No Virtual Machines",
                                            "Refresh to discover Parallels virtual machines."}
                             << QStringList{"Open Parallels Desktop", "Settings…", "Preferences…", "Quit VireoToolbar"}
                             << "Stopped" << QStringList{"Start", "Open SSH in Terminal", "Open Mailpit"};
    QTest::newRow("German") << "de_DE"
                            << QStringList{"VIRTUELLE PARALLELS-MASCHINEN", "EINGEBUNDENE SERVER",
                                           "Keine virtuellen Maschinen",
                                           "Aktualisieren Sie, um virtuelle Parallels-Maschinen zu finden."}
                            << QStringList{"Parallels Desktop öffnen", "Einstellungen…", "Voreinstellungen…",
                                           "VireoToolbar beenden"}
                            << "Gestoppt" << QStringList{"Starten", "SSH im Terminal öffnen", "Mailpit öffnen"};
}

void TestTranslations::panelTexts()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, footer);
    QFETCH(QString, status);
    QFETCH(QStringList, actions);
    // Installed before the controller and the view are made, so texts they fetch while being built
    // are already in the chosen language.
    installTranslations(QLocale(locale));
    const ServerDefinition server = makeServer(QStringLiteral("Alpha"));
    // The controller below works on this rig's environment. Being declared earlier, the rig is
    // destroyed after it.
    Rig rig({server});
    VireoVMController controller(rig.t.env);
    // Status comes from a child process and arrives later through the event loop. Waiting for it
    // here keeps the slow part out of the shorter waits on the view.
    QTRY_VERIFY_WITH_TIMEOUT(controller.statuses().contains(server.id), 20000);
    VireoMenuView view(controller);
    view.show();
    QTRY_COMPARE_WITH_TIMEOUT(labelText(view, "serverStatus"), status, 5000);
    // The empty title and description appear because the Rig's discovery finds nothing, while the
    // stored server fills the other section.
    QCOMPARE((QStringList{labelText(view, "discoveryTitle"), labelText(view, "serversTitle"),
                          labelText(view, "emptyTitle"), labelText(view, "emptyDescription")}),
             titles);
    QCOMPARE(buttonTexts(view.findChild<QWidget *>(QStringLiteral("panelFooter"))), footer);
    auto *header = view.findChild<QAbstractButton *>(QStringLiteral("serverHeader"));
    QVERIFY(header);
    // Lowers only the first letter, since the name puts the status in mid-sentence: "Gestoppt"
    // gives "Alpha, gestoppt".
    QCOMPARE(header->accessibleName(), QStringLiteral("Alpha, ") + status.at(0).toLower() + status.mid(1));
    // The click opens the server's actions. The box may not exist straight away, so the lookup is
    // repeated inside the wait and buttonTexts takes a null box as empty.
    header->click();
    QTRY_COMPARE_WITH_TIMEOUT(buttonTexts(view.findChild<QWidget *>(QStringLiteral("serverActions"))), actions, 5000);
}

// `statuses` follows the order in which the test asks for the machines, not their order on screen.
// In `selection` the first entry is the count label and the others are button texts.
void TestTranslations::discoveryTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("selection");
    QTest::newRow("English") << "C" << QStringList{"Ubuntu", "Other"} << QStringList{"Running", "Paused", "Frozen"}
                             << QStringList{"1 selected", "Select All", "Clear", "Integrate Selected"};
    // A word the hypervisor has that we do not know stays as it is.
    QTest::newRow("German") << "de_DE" << QStringList{"Ubuntu", "Andere"} << QStringList{"Läuft", "Pausiert", "Frozen"}
                            << QStringList{"1 ausgewählt", "Alle auswählen", "Aufheben", "Auswahl einbinden"};
}

void TestTranslations::discoveryTexts()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, selection);
    installTranslations(QLocale(locale));
    Rig rig({});
    // A reply for this exact command line replaces the Rig's empty list. One Ubuntu and two macOS
    // machines give the two groups, and the three status words cover two that have a translation
    // and one that has none.
    rig.prlctl.on({QStringLiteral("list"), QStringLiteral("-a"), QStringLiteral("-j")},
                  {R"([{"uuid":"{u}","name":"Ubuntu Server","status":"running"},
                       {"uuid":"{m}","name":"macOS Sonoma","status":"paused"},
                       {"uuid":"{n}","name":"macOS Ventura","status":"frozen"}])",
                   0,
                   0,
                   {}});
    VireoVMController controller(rig.t.env);
    // Discovery runs in the background; the view is built only once all three machines are known,
    // so its groups are complete when they are read.
    QTRY_COMPARE_WITH_TIMEOUT(controller.discoveredVMs().size(), 3, 20000);
    VireoMenuView view(controller);
    view.show();
    QStringList shownGroups;
    // The list of rows is taken before the first click, so rows that appear as groups open do not
    // join the loop.
    for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("groupRow"))) {
        shownGroups << labelText(*row, "groupName");
        qobject_cast<QAbstractButton *>(row)->click();
    }
    QCOMPARE(shownGroups, groups);
    // This machine belongs to the second group, the last one opened. Once its row exists, the loop
    // below looks the rows up without waiting.
    QTRY_VERIFY_WITH_TIMEOUT(view.findChild<QWidget *>(QStringLiteral("vm:{n}")), 5000);
    QStringList shownStatuses;
    for (const char *id : {"vm:{u}", "vm:{m}", "vm:{n}"})
        shownStatuses << labelText(*view.findChild<QWidget *>(QString::fromLatin1(id)), "vmStatus");
    QCOMPARE(shownStatuses, statuses);
    // One tick is enough to bring up the selection texts, and makes the expected count "1
    // selected".
    view.findChild<QWidget *>(QStringLiteral("vm:{u}"))
        ->findChild<QAbstractButton *>(QStringLiteral("vmTick"))
        ->click();
    const QWidget *bar = view.findChild<QWidget *>(QStringLiteral("selectionBar"));
    QVERIFY(bar);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(*bar, "selectionCount"), selection.first(), 5000);
    // The texts are looked for one by one rather than compared as a list, so other buttons in the
    // same section do not disturb the check. The failure message lists what was found.
    const QStringList buttons = buttonTexts(view.findChild<QWidget *>(QStringLiteral("discoverySection")));
    for (const QString &text : selection.mid(1))
        QVERIFY2(buttons.contains(text), qPrintable(text + QStringLiteral(" among ") + buttons.join(QLatin1Char('|'))));
}

// "Host" and "Mailpit" are the same in both languages, so a row that looks untranslated in the
// German list is not an omission.
void TestTranslations::settingsWindowTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("English") << "C" << QStringList{"Add Server…", "Preferences…", "Delete", "Edit…", "Force Stop"}
                             << "Select a Server"
                             << QStringList{"Parallels VM", "Host", "SSH user", "SSH port", "SSH key", "Mailpit"};
    QTest::newRow("German") << "de_DE"
                            << QStringList{"Server hinzufügen…", "Voreinstellungen…", "Löschen", "Bearbeiten…",
                                           "Beenden erzwingen"}
                            << "Server auswählen" << QStringList{"Parallels-VM", "Host",          "SSH-Benutzer",
                                                                 "SSH-Port",     "SSH-Schlüssel", "Mailpit"};
}

void TestTranslations::settingsWindowTexts()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, buttons);
    QFETCH(QString, placeholder);
    QFETCH(QStringList, rows);
    installTranslations(QLocale(locale));
    const ServerDefinition server = makeServer(QStringLiteral("Alpha"));
    Rig rig({server});
    VireoVMController controller(rig.t.env);
    SettingsView view(controller);
    // An empty widget is enough as the preferences page, because only the text of the button named
    // `preferencesButton` is read.
    view.setPreferencesPage(new QWidget);
    view.show();
    // Read while no server is selected, which is when the window asks for one; the next step
    // selects Alpha and brings up its details.
    QCOMPARE(labelText(view, "placeholderTitle"), placeholder);
    view.setSelection(server.id);
    QCOMPARE((QStringList{buttonText(view, "addButton"), buttonText(view, "preferencesButton"),
                          buttonText(view, "deleteButton"), buttonText(view, "editButton"),
                          buttonText(view, "forceStopButton")}),
             buttons);
    QStringList shownRows;
    // Row labels are told from other labels by the "label:" prefix of their object names.
    // isVisible is true only if all parents are shown too, so the test depends on the show() above
    // and leaves out rows hidden for this server.
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->objectName().startsWith(QLatin1String("label:")) && label->isVisible())
            shownRows << label->text();
    }
    QCOMPARE(shownRows, rows);
}

// New and edit share their labels and buttons and differ only in the title, so each language has
// one label list used by two rows.
void TestTranslations::editorTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("buttons");
    const QStringList english{"Display name",
                              "Parallels VM name",
                              "IP address / host",
                              "SSH user",
                              "SSH port",
                              "SSH identity file (optional)",
                              "Mailpit port (optional)"};
    const QStringList german{"Anzeigename", "Name der Parallels-VM",         "IP-Adresse / Host",      "SSH-Benutzer",
                             "SSH-Port",    "SSH-Schlüsseldatei (optional)", "Mailpit-Port (optional)"};
    QTest::newRow("English, new") << "C" << true << "Add Server" << english << QStringList{"Cancel", "Save"};
    QTest::newRow("English, edit") << "C" << false << "Edit Server" << english << QStringList{"Cancel", "Save"};
    QTest::newRow("German, new") << "de_DE" << true << "Server hinzufügen" << german
                                 << QStringList{"Abbrechen", "Speichern"};
    QTest::newRow("German, edit") << "de_DE" << false << "Server bearbeiten" << german
                                  << QStringList{"Abbrechen", "Speichern"};
}

void TestTranslations::editorTexts()
{
    QFETCH(QString, locale);
    QFETCH(bool, isNew);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);
    installTranslations(QLocale(locale));
    // The VM name's label is the backend's word, translated where the backend makes it.
    const QString vmNameLabel = QCoreApplication::translate("ParallelsBackend", "Parallels VM name");
    // The editor gets this label ready-made, so it has to be translated before the call. It is
    // expected as the second label of the form.
    ServerEditor editor(makeServer(QStringLiteral("Alpha")), isNew, vmNameLabel);
    QCOMPARE(editor.windowTitle(), title);
    QCOMPARE(formLabels(editor), labels);
    // Buttons are fetched by name, so this fixes their texts but not their order on screen, which
    // may differ between platforms.
    QCOMPARE((QStringList{buttonText(editor, "cancelButton"), buttonText(editor, "saveButton")}), buttons);
}

// The tooltip counts servers by status. With the test's two stopped servers the English row
// expects "Server status: 2 stopped".
void TestTranslations::trayMenuTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("English") << "C"
                             << QStringList{"Settings…", "Preferences…", "Open Parallels Desktop", "Quit VireoToolbar"}
                             << "Server status: 2 stopped";
    QTest::newRow("German") << "de_DE"
                            << QStringList{"Einstellungen…", "Voreinstellungen…", "Parallels Desktop öffnen",
                                           "VireoToolbar beenden"}
                            << "Serverstatus: 2 gestoppt";
}

void TestTranslations::trayMenuTexts()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, entries);
    QFETCH(QString, toolTip);
    installTranslations(QLocale(locale));
    Rig rig({makeServer(QStringLiteral("a")), makeServer(QStringLiteral("b"))});
    ShellEnvironment env;
    // The lambda holds a reference to the rig and the controller works on its environment, so the
    // rig must outlive the app. Declaring it first ensures that.
    env.makeController = [&rig] { return std::make_unique<VireoVMController>(rig.t.env); };
    // Claims a system tray whatever the desktop offers, so the tray menu is also built on a
    // machine without one.
    env.trayAvailable = [] { return true; };
    // Replaces the real quit with nothing, so the app cannot end the test program.
    env.quit = [] {};
    VireoToolbarApp app(env);
    app.start();
    QMenu *menu = app.trayMenu();
    QVERIFY(menu);
    QStringList texts;
    // Separators are actions too and would add entries without text between the expected ones.
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts, entries);
    // The menu texts are there right after start, but the tooltip changes only when both servers'
    // statuses have come in, hence the long wait.
    QTRY_COMPARE_WITH_TIMEOUT(app.trayIcon()->toolTip(), toolTip, 20000);
}

// The five texts stand in the order in which the test appends them, so a new message needs its
// entry at the same place in both rows.
void TestTranslations::notificationTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("English") << "C"
                             << QStringList{"Web started", "3 servers stopped",
                                            "3 servers changed: 2 stopped, 1 resumed", "2 actions failed",
                                            "Force Stop"};
    QTest::newRow("German") << "de_DE"
                            << QStringList{"Web gestartet", "3 Server gestoppt",
                                           "3 Server geändert: 2 gestoppt, 1 fortgesetzt", "2 Aktionen fehlgeschlagen",
                                           "Beenden erzwingen"};
}

void TestTranslations::notificationTexts()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, texts);
    installTranslations(QLocale(locale));
    QStringList shown;
    // These functions return optionals. The empty fallback turns a missing message into an empty
    // string, which fails the comparison instead of reading a value that is not there.
    shown << outcomeMessage({{QStringLiteral("Web"), actionWord(PowerAction::start)}}).value_or(MessageText{}).body;
    const VMStatus running = VMStatus::running();
    const VMStatus stopped = VMStatus::stopped();
    const VMStatus suspended = VMStatus::suspended();
    // Three equal changes collapse into one phrase, "3 servers stopped", without the list of
    // kinds.
    shown << changesSummary({{"a", running, stopped}, {"b", running, stopped}, {"c", running, stopped}})
                 .value_or(QString());
    // Mixed changes are counted by kind: a and c go from running to stopped, b from suspended to
    // running, which reads as resumed. That gives "3 servers changed: 2 stopped, 1 resumed".
    shown << changesSummary({{"a", running, stopped}, {"b", suspended, running}, {"c", running, stopped}})
                 .value_or(QString());
    shown << failuresMessage({{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QStringLiteral("y")}})
                 .value_or(MessageText{})
                 .title;
    // The constant holds the English source text and is translated where it is used, so the lookup
    // needs the context "Notifications".
    shown << QCoreApplication::translate("Notifications", kForceStopLabel);
    QCOMPARE(shown, texts);
}

void TestTranslations::shutdownTimeoutRecognisedInEachLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QByteArray>("source");
    // These sources are lookup keys and must equal the backend's texts byte for byte. They are
    // held as QByteArray because translate takes a plain C string.
    const QByteArray stop = "%1 did not shut down within %2 s; the guest may ignore shutdown requests. Force Stop "
                            "turns it off.";
    const QByteArray restart = "%1 did not restart within %2 s; the guest may ignore restart requests. Force Stop "
                               "turns it off, and Start starts it again.";
    QTest::newRow("English, stop") << "C"
                                   << "stop" << stop;
    QTest::newRow("English, restart") << "C"
                                      << "restart" << restart;
    QTest::newRow("German, stop") << "de_DE"
                                  << "stop" << stop;
    QTest::newRow("German, restart") << "de_DE"
                                     << "restart" << restart;
}

// The libvirt backend's words for a guest that ignored the request, as the user reads them,
// still earn the notification its Force Stop button.
void TestTranslations::shutdownTimeoutRecognisedInEachLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, verb);
    QFETCH(QByteArray, source);
    installTranslations(QLocale(locale));
    // Placeholders are filled after the translation, as the key contains them unfilled. The
    // English stop row becomes "web did not shut down within 60 s; …".
    const QString error = QCoreApplication::translate("LibvirtBackend", source.constData())
                              .arg(QStringLiteral("web"), QStringLiteral("60"));
    // Without this check a missing entry would pass unseen: the German rows would get the English
    // text and only repeat the English rows.
    if (locale != QLatin1String("C"))
        QVERIFY(error != QString::fromUtf8(source).arg(QStringLiteral("web"), QStringLiteral("60")));
    // The table carries the verb as a string, which the test turns into the action; anything other
    // than "stop" counts as restart.
    const PowerAction action = verb == QLatin1String("stop") ? PowerAction::stop : PowerAction::restart;
    QVERIFY(isShutdownTimeout(action, error));
    // Another failure is not one.
    QVERIFY(!isShutdownTimeout(action, QStringLiteral("web: simulated failure")));
    // The same text under another action does not count: action and wording have to fit together.
    QVERIFY(!isShutdownTimeout(PowerAction::start, error));
}

// Makes the application object that the widgets need before any test runs. The moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
