// SPDX-License-Identifier: MIT
// The XDG autostart entry that starts the program at login: its text, where it goes
// (XDG_CONFIG_HOME honoured) and its removal. Runs in a temporary config folder only.
#include "platform/Autostart.h"

#include "fixtures/EnvironmentOverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execWord_data();
    void execWord();
    void entryText();
    void entryEnables_data();
    void entryEnables();
    void writeAndRemoveUnderXdgConfigHome();
};

void TestAutostart::execWord_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "/usr/bin/vireo-toolbar" << "/usr/bin/vireo-toolbar";
    QTest::newRow("space") << "/opt/Vireo Toolbar/vireo-toolbar" << "\"/opt/Vireo Toolbar/vireo-toolbar\"";
    QTest::newRow("dollar and quote") << "/opt/a$b\"c/v" << "\"/opt/a\\\\$b\\\\\"c/v\"";
    QTest::newRow("percent") << "/opt/100%/v" << "/opt/100%%/v";
    QTest::newRow("backslash") << "/opt/a\\b/v" << "\"/opt/a\\\\\\\\b/v\"";
}

void TestAutostart::execWord()
{
    QFETCH(QString, path);
    QFETCH(QString, word);
    QCOMPARE(Autostart::execWord(path), word);
}

void TestAutostart::entryText()
{
    QCOMPARE(Autostart::desktopEntry("/usr/local/bin/vireo-toolbar"),
             QByteArray("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=VireoToolbar\n"
                        "Comment=Start, stop and reach your Parallels development servers from the tray\n"
                        "Exec=/usr/local/bin/vireo-toolbar\n"
                        "Icon=vireo-toolbar\n"
                        "Terminal=false\n"
                        "StartupNotify=false\n"
                        "X-GNOME-Autostart-enabled=true\n"));
}

void TestAutostart::entryEnables_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("enables");
    QTest::newRow("ours") << Autostart::desktopEntry("/usr/bin/vireo-toolbar") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
    QTest::newRow("switched off in GNOME") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n")
                                           << false;
    QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
}

void TestAutostart::entryEnables()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, enables);
    QCOMPARE(Autostart::entryEnables(text), enables);
}

void TestAutostart::writeAndRemoveUnderXdgConfigHome()
{
    QTemporaryDir temp;
    const QString config = temp.filePath("config");
    EnvironmentOverride xdg("XDG_CONFIG_HOME", config.toUtf8());
    const QString path = config + "/autostart/vireo-toolbar.desktop";
    QCOMPARE(Autostart::desktopEntryPath(), path);

    QVERIFY(!Autostart::isEnabled());
    QCOMPARE(Autostart::setEnabled(true), std::nullopt);
    QVERIFY(Autostart::isEnabled());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // It points at this program by its absolute path.
    QVERIFY(text.contains("\nExec=" + Autostart::execWord(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    QVERIFY(QDir::isAbsolutePath(QCoreApplication::applicationFilePath()));

    QCOMPARE(Autostart::setEnabled(false), std::nullopt);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!Autostart::isEnabled());
    // Removing what is not there is no failure.
    QCOMPARE(Autostart::setEnabled(false), std::nullopt);

    // A relative XDG_CONFIG_HOME is ignored for the home folder's .config.
    EnvironmentOverride relative("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::desktopEntryPath(), QDir::homePath() + "/.config/autostart/vireo-toolbar.desktop");
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
