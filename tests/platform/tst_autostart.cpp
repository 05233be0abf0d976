// SPDX-License-Identifier: MIT
// The XDG autostart entry that starts the program at login: its text, where it goes
// (XDG_CONFIG_HOME honoured) and its removal. Runs in a temporary config folder only.
#include "platform/Autostart.h"

#include "fixtures/EnvironmentOverride.h"
#include "fixtures/TestTimeout.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// GLib's reading of a desktop entry, as desktops that use it launch it: the Exec value's
// string form undone, "%%" expanded, then the quoting. Prints the program path's UTF-8
// bytes in hexadecimal, then whether the entry loads as an application at all (GLib looks
// for the program before it expands "%%", so a path with a percent sign never does).
const char *const kGLibProgramPath = R"(
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
keys = GLib.KeyFile()
keys.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
ok, argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec").replace("%%", "%"))
try:
    loads = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]) is not None
except TypeError:
    loads = False
print(argv[0].encode().hex(), "loads" if loads else "does-not-load")
)";

// A Python that has GLib's introspection bindings, or nothing.
QString pythonWithGLib()
{
    // The fixed system path is tried before the python3 found through PATH, since one that comes
    // first in PATH, such as a virtual environment's, may lack the bindings. The candidate that
    // passes is returned as it stands and started again by entryRoundTrips.
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {"-c", "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio"});
        // waitForFinished also returns false when the candidate cannot be started, so a missing
        // interpreter just moves the loop on. The exit code counts only after a normal exit, hence
        // the check before it.
        if (probe.waitForFinished(kTestTimeoutMs) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

} // namespace

// Qt Test runs a slot that has a matching _data slot once for each row of its table, and the rows
// reach it through QFETCH by column name, so those names must agree. The text functions are
// checked on plain values; only the last slot switches autostart on and off.
class TestAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execWord_data();
    void execWord();
    void entryRoundTrips_data();
    void entryRoundTrips();
    void entryText();
    void entryEnables_data();
    void entryEnables();
    void writeAndRemoveUnderXdgConfigHome();
};

void TestAutostart::execWord_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "/usr/bin/vireo-toolbar"
                           << "/usr/bin/vireo-toolbar";
    QTest::newRow("space") << "/opt/Vireo Toolbar/vireo-toolbar"
                           << "\"/opt/Vireo Toolbar/vireo-toolbar\"";
    // Two layers add up here: quoting puts a backslash before the dollar and the quote, then the
    // value's string form doubles that backslash. The file therefore holds a\\$b\\"c between its
    // quotes.
    QTest::newRow("dollar and quote") << "/opt/a$b\"c/v"
                                      << "\"/opt/a\\\\$b\\\\\"c/v\"";
    // A percent sign introduces a field code in Exec, so a literal one is doubled. It does not
    // call for quotes.
    QTest::newRow("percent") << "/opt/100%/v"
                             << "/opt/100%%/v";
    // One backslash becomes two by quoting and four by the string form.
    QTest::newRow("backslash") << "/opt/a\\b/v"
                               << "\"/opt/a\\\\\\\\b/v\"";
    QTest::newRow("backtick") << "/opt/a`b/v"
                              << "\"/opt/a\\\\`b/v\"";
    // A single quote makes the word need quotes, yet stands unescaped inside them.
    QTest::newRow("single quote") << "/opt/Bob's/v"
                                  << "\"/opt/Bob's/v\"";
    QTest::newRow("non-ASCII") << "/opt/Vireo-Ü/v"
                               << "/opt/Vireo-Ü/v";
    // Quoted for the command line, then written with the string escapes of the value.
    QTest::newRow("newline") << "/opt/a\nb/v"
                             << "\"/opt/a\\nb/v\"";
    QTest::newRow("tab") << "/opt/a\tb/v"
                         << "\"/opt/a\\tb/v\"";
    // Unlike newline and tab, a carriage return brings no quotes; only the string escape is
    // applied.
    QTest::newRow("carriage return") << "/opt/a\rb/v"
                                     << "/opt/a\\rb/v";
    // The order of the layers shows here: the newline's escape is added last and keeps a single
    // backslash, while the path's own backslash ends up as four.
    QTest::newRow("newline and backslash") << "/opt/a\n\\b/v"
                                           << "\"/opt/a\\n\\\\\\\\b/v\"";
}

// The entry for a program in a folder with each character: desktop-file-validate takes it,
// and GLib reads back the program's path byte for byte.
void TestAutostart::entryRoundTrips_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "Vireo";
    QTest::newRow("space") << "Vireo Toolbar";
    QTest::newRow("percent") << "100%";
    QTest::newRow("double quote") << "a\"b";
    QTest::newRow("single quote") << "Bob's";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("dollar and backtick") << "a$`b";
    QTest::newRow("non-ASCII") << "Vireo-Ü";
    QTest::newRow("newline") << "a\nb";
    QTest::newRow("tab") << "a\tb";
    QTest::newRow("carriage return") << "a\rb";
    // Catches escapes that work alone but disturb each other when they meet in one path.
    QTest::newRow("all of them") << "a \n\t%\"'\\$`\rÜ";
}

// Writes the entry for a real program file, then puts it through two independent readers. The
// validator judges the form, and GLib must get the original path back. A missing tool skips the
// row instead of failing it.
void TestAutostart::entryRoundTrips()
{
#ifndef Q_OS_LINUX
    QSKIP("the desktop entry is what Linux desktops read");
#else
    QFETCH(QString, folder);
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is missing (desktop-file-utils)");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkdir(folder));
    const QString program = temp.path() + QLatin1Char('/') + folder + QStringLiteral("/vireo-toolbar");
    QFile binary(program);
    QVERIFY(binary.open(QIODevice::WriteOnly));
    binary.write("#!/bin/sh\n");
    binary.close();
    // GLib loads an entry only if its program exists and is executable, and QFile creates files
    // without the execute bit.
    QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
    // The validator rejects a file whose name does not end in .desktop.
    const QString entry = temp.filePath(QStringLiteral("vireo-toolbar.desktop"));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Autostart::desktopEntry(program));
    file.close();

    QProcess validate;
    // Merged, so that whatever the validator prints on either channel ends up in the failure
    // message below.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry});
    QVERIFY(validate.waitForFinished(kTestTimeoutMs));
    const QByteArray said = validate.readAll();
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0, said.constData());

    const QString python = pythonWithGLib();
    if (python.isEmpty())
        QSKIP("no Python with GLib's bindings (python3-gi)");
    QProcess glib;
    // With -c, Python puts the arguments after the script from sys.argv[1] on, which is where the
    // script looks for the entry.
    glib.start(python, {"-c", QString::fromLatin1(kGLibProgramPath), entry});
    QVERIFY(glib.waitForFinished(kTestTimeoutMs));
    QVERIFY2(glib.exitStatus() == QProcess::NormalExit && glib.exitCode() == 0,
             glib.readAllStandardError().constData());
    // The hexadecimal form keeps spaces and newlines of the path out of the output, so one split
    // gives exactly two parts: "/a b" arrives as 2f612062. Trimming drops the newline that print
    // adds.
    const QList<QByteArray> read = glib.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(read.size(), 2);
    QCOMPARE(QByteArray::fromHex(read.at(0)), program.toUtf8());
    // Passed over for the rows "percent" and "all of them"; their paths are still compared above.
    if (!folder.contains(QLatin1Char('%')))
        QCOMPARE(read.at(1), QByteArray("loads"));
#endif
}

void TestAutostart::execWord()
{
    QFETCH(QString, path);
    QFETCH(QString, word);
    QCOMPARE(Autostart::execWord(path), word);
}

void TestAutostart::entryText()
{
    // Compared byte for byte, so a changed key, order or line ending fails. The path needs no
    // quoting and appears in Exec unchanged.
    QCOMPARE(Autostart::desktopEntry("/usr/local/bin/vireo-toolbar"),
             QByteArray("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=VireoToolbar\n"
                        "Comment=Start, stop and reach your Parallels or libvirt development servers from the tray\n"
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
    // Ties the writer to the reader: the entry the program generates must count as enabled.
    QTest::newRow("ours") << Autostart::desktopEntry("/usr/bin/vireo-toolbar") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
    QTest::newRow("switched off in GNOME") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    // The value decides, not the presence of the key, and a missing X-GNOME-Autostart-enabled does
    // not switch the entry off.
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
    // This folder is not created here, so enabling has to make it and its autostart subfolder.
    const QString config = temp.filePath("config");
    // Must come before the first Autostart call, or the test would work on the user's real
    // configuration.
    EnvironmentOverride xdg("XDG_CONFIG_HOME", config.toUtf8());
    const QString path = config + "/autostart/vireo-toolbar.desktop";
    QCOMPARE(Autostart::desktopEntryPath(), path);

    QVERIFY(!Autostart::isEnabled());
    // An empty optional means success.
    QCOMPARE(Autostart::setEnabled(true), std::nullopt);
    QVERIFY(Autostart::isEnabled());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // It points at this program by its absolute path.
    QVERIFY(text.contains("\nExec=" + Autostart::execWord(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    // The comparison above would hold for a relative path as well, so this is checked separately.
    QVERIFY(QDir::isAbsolutePath(QCoreApplication::applicationFilePath()));

    QCOMPARE(Autostart::setEnabled(false), std::nullopt);
    // Switching off deletes the file; it does not leave an entry marked as hidden.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!Autostart::isEnabled());
    // Removing what is not there is no failure.
    QCOMPARE(Autostart::setEnabled(false), std::nullopt);

    // A relative XDG_CONFIG_HOME is ignored for the home folder's .config.
    EnvironmentOverride relative("XDG_CONFIG_HOME", "relative/config");
    // Only the path is computed here. Calling setEnabled at this point would touch the real home
    // folder.
    QCOMPARE(Autostart::desktopEntryPath(), QDir::homePath() + "/.config/autostart/vireo-toolbar.desktop");
}

// Provides the QCoreApplication that applicationFilePath needs, without requiring a display.
QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
