// SPDX-License-Identifier: MIT
// The SSH launcher's script text, file and folder, without running anything.
#include "core/ShellQuoting.h"
#include "launchers/SSHLauncher.h"

#include "fixtures/EnvironmentOverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks SSHLauncher from the inside out: first the quoting and escaping rules, then the command
// line, file name and script text built from them, and finally the file on disk and the folder
// that holds it. The text tests are tables, with markers such as @H@ replaced at run time by real
// paths. The file tests work in their own temporary folders, set exact modes with chmod because
// the creation mask would alter them, and look at modes, contents and leftover entries after
// writeScript(). HOME is set once for the whole run, before the tests that depend on it.
ServerDefinition record(const QString &name, const QString &user, const QString &host, qint64 port = 22,
                        const QString &identityFile = {})
{
    return ServerDefinition(name, name, std::nullopt, host, user, port, identityFile, std::nullopt);
}

// The marker keeps an unreadable file from passing for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// lstat looks at the entry itself, so a link in place of the file or folder would show its own
// mode. A missing path gives 0, which no test expects.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Hidden and system entries are included, so a leftover temporary file with a leading dot or a
// broken link would be noticed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestSSHLauncher : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Points the home folder at a temporary one for the rest of the process, so the expected
        // paths are known and the user's real home plays no part.
        qputenv("HOME", QFile::encodeName(m_home.path()));
    }

    void quoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "sysadmin@192.0.2.10"
                               << "'sysadmin@192.0.2.10'";
        // Empty text still gives a pair of quotes, as the shell would otherwise drop the argument
        // altogether.
        QTest::newRow("empty") << ""
                               << "''";
        // A single-quoted word cannot contain its own quote. It is closed, the quote is added
        // inside double quotes, and the word is opened again: 'o' then "'" then 'neil'.
        QTest::newRow("one quote") << "o'neil"
                                   << "'o'\"'\"'neil'";
        // The same replacement done twice with nothing around it, which leaves empty pairs at the
        // start, in the middle and at the end. The shell joins them all to two quotes.
        QTest::newRow("only quotes") << "''"
                                     << "''\"'\"''\"'\"''";
        // Inside single quotes the shell expands nothing, so these characters, the newline
        // included, need no change.
        QTest::newRow("other specials stay") << "$x `y` \\ \"z\" ;\n"
                                             << "'$x `y` \\ \"z\" ;\n'";
    }
    void quoted()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(shellQuoted(text), expected);
    }

    void shown_data()
    {
        // shown() prepares text for the double quotes of the echo line. There the shell still acts
        // on the dollar sign, backquote, backslash and double quote, so each of these gets a
        // backslash in front.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Dev box"
                               << "Dev box";
        QTest::newRow("dollar") << "$HOME"
                                << "\\$HOME";
        QTest::newRow("backquote") << "`id`"
                                   << "\\`id\\`";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\\\b";
        QTest::newRow("double quote") << "say \"hi\""
                                      << "say \\\"hi\\\"";
        // Characters without a special role inside double quotes in a script must not gain a
        // backslash, or it would appear in the message.
        QTest::newRow("single quote and others unchanged") << "o'neil; !*{}\n%"
                                                           << "o'neil; !*{}\n%";
        QTest::newRow("non-ASCII unchanged") << "Café ☕"
                                             << "Café ☕";
    }
    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SSHLauncher::shown(text), expected);
    }

    void expandTilde_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // "@H@" stands for the home folder
        QTest::newRow("tilde alone") << "~"
                                     << "@H@";
        QTest::newRow("tilde slash") << "~/.ssh/id_ed25519"
                                     << "@H@/.ssh/id_ed25519";
        // A user that does not exist has no home folder, so the path is passed through as typed.
        QTest::newRow("unknown user unchanged") << "~no-such-user-vireo/id"
                                                << "~no-such-user-vireo/id";
        // Only a tilde at the very start is expanded, as in a shell.
        QTest::newRow("tilde not first") << "/keys/~/id"
                                         << "/keys/~/id";
        QTest::newRow("relative") << "keys/id"
                                  << "keys/id";
        QTest::newRow("absolute") << "/etc/id"
                                  << "/etc/id";
    }
    void expandTilde()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        expected.replace(QStringLiteral("@H@"), m_home.path());
        QCOMPARE(SSHLauncher::expandTilde(path), expected);
    }

    void expandTildeOfNamedUser()
    {
        const passwd *root = ::getpwnam("root");
        if (!root)
            QSKIP("no root entry in the user database");
        // Copied into a QString at once, because getpwnam() returns storage that a later call may
        // overwrite.
        const QString home = QFile::decodeName(root->pw_dir);
        // Where root's home is "/", as in some containers, the expected path is /.ssh/id and not
        // //.ssh/id.
        QCOMPARE(SSHLauncher::expandTilde(QStringLiteral("~root/.ssh/id")),
                 (home == QLatin1String("/") ? QString() : home) + QStringLiteral("/.ssh/id"));
        // With nothing after the name, the home folder comes back as it is, even when that is "/".
        QCOMPARE(SSHLauncher::expandTilde(QStringLiteral("~root")), home);
    }

    void commandLine_data()
    {
        QTest::addColumn<ServerDefinition>("server");
        QTest::addColumn<QString>("expected"); // "@H@" stands for the home folder
        QTest::newRow("worked example") << record("Dev box", "sysadmin", "192.0.2.10")
                                        << "/usr/bin/ssh -p 22 'sysadmin@192.0.2.10'";
        QTest::newRow("quote in user") << record("x", "o'neil", "h") << "/usr/bin/ssh -p 22 'o'\"'\"'neil@h'";
        // The port is written as stored, without a range check; judging it is left to ssh.
        QTest::newRow("negative port") << record("x", "u", "h", -2222) << "/usr/bin/ssh -p -2222 'u@h'";
        // A number formatted for a locale could come out as 1,234,567, which ssh could not read.
        QTest::newRow("large port, no grouping") << record("x", "u", "h", 1234567) << "/usr/bin/ssh -p 1234567 'u@h'";
        // Trimming comes first, since a leading blank would hide the tilde. The tilde must be
        // expanded before quoting, because the shell leaves it alone inside single quotes.
        QTest::newRow("identity trimmed and expanded") << record("x", "u", "h", 22, " \t~/.ssh/id_ed25519 \n")
                                                       << "/usr/bin/ssh -p 22 -i '@H@/.ssh/id_ed25519' 'u@h'";
        // Nothing is left after trimming, so the -i option is dropped as well and does not swallow
        // the target as its value.
        QTest::newRow("identity of spaces adds nothing")
            << record("x", "u", "h", 22, "   \n ") << "/usr/bin/ssh -p 22 'u@h'";
        // Only the ends are trimmed; the space inside the path stays, and the quotes keep it
        // within one argument.
        QTest::newRow("identity with quote and space")
            << record("x", "u", "h", 2200, "/k/it's key") << "/usr/bin/ssh -p 2200 -i '/k/it'\"'\"'s key' 'u@h'";
        // Missing parts are not filled in or refused here, so just the separator is left.
        QTest::newRow("empty user and host") << record("x", "", "") << "/usr/bin/ssh -p 22 '@'";
        // Written like every other target: ssh reads it as one option and has no destination.
        QTest::newRow("user starting with a dash")
            << record("x", "-oProxyCommand=touch /tmp/x", "h") << "/usr/bin/ssh -p 22 '-oProxyCommand=touch /tmp/x@h'";
    }
    void commandLine()
    {
        QFETCH(ServerDefinition, server);
        QFETCH(QString, expected);
        // The table holds a marker in place of the home folder, whose name differs from run to
        // run.
        expected.replace(QStringLiteral("@H@"), m_home.path());
        QCOMPARE(SSHLauncher::commandLine(server), expected);
    }

    void scriptFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("worked example") << "Dev box"
                                        << "SSH-Dev box.command";
        // A slash would name a subfolder, so it becomes a dash.
        QTest::newRow("slash") << "a/b"
                               << "SSH-a-b.command";
        // Two slashes give two dashes, which follow the dash of the prefix and make three.
        QTest::newRow("only slashes") << "//"
                                      << "SSH---.command";
        // The dots are kept, but without a slash they are ordinary characters and cannot lead out
        // of the folder.
        QTest::newRow("dots stay inside the folder") << "../x"
                                                     << "SSH-..-x.command";
        QTest::newRow("empty") << ""
                               << "SSH-.command";
    }
    void scriptFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(SSHLauncher::scriptFileName(name), expected);
    }

    void scriptContent_data()
    {
        QTest::addColumn<ServerDefinition>("server");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("worked example")
            << record("Dev box", "sysadmin", "192.0.2.10")
            << QByteArray("#!/bin/zsh\nclear\necho \"Connecting to Dev box (sysadmin@192.0.2.10)...\"\n"
                          "exec /usr/bin/ssh -p 22 'sysadmin@192.0.2.10'");
        // Only the file name replaces the slash; the message shows the name as it was entered.
        QTest::newRow("slash in name is shown as typed")
            << record("a/b", "u", "h")
            << QByteArray("#!/bin/zsh\nclear\necho \"Connecting to a/b (u@h)...\"\nexec /usr/bin/ssh -p 22 'u@h'");
        // Two rules meet in one script. The echo line escapes the dollar sign of the host and
        // leaves the apostrophe alone, while the exec line quotes the apostrophe and leaves the
        // dollar sign alone.
        QTest::newRow("specials in name and target")
            << record("$a `b` \\c \"d\"", "o'neil", "$h")
            << QByteArray("#!/bin/zsh\nclear\necho \"Connecting to \\$a \\`b\\` \\\\c \\\"d\\\" (o'neil@\\$h)...\"\n"
                          "exec /usr/bin/ssh -p 22 'o'\"'\"'neil@$h'");
        QTest::newRow("user starting with a dash")
            << record("d", "-oProxyCommand=x", "h")
            << QByteArray("#!/bin/zsh\nclear\necho \"Connecting to d (-oProxyCommand=x@h)...\"\n"
                          "exec /usr/bin/ssh -p 22 '-oProxyCommand=x@h'");
        // The two escaped bytes are é in UTF-8. The space after them matters to the compiler too,
        // as a hexadecimal escape would run on into a following digit or letter from a to f.
        QTest::newRow("UTF-8") << record("Café", "u", "h")
                               << QByteArray("#!/bin/zsh\nclear\necho \"Connecting to Caf\xc3\xa9 (u@h)...\"\n"
                                             "exec /usr/bin/ssh -p 22 'u@h'");
    }
    void scriptContent()
    {
        QFETCH(ServerDefinition, server);
        QFETCH(QByteArray, expected);
        QCOMPARE(SSHLauncher::scriptContent(server), expected);
    }

    // --- the file and its folder --------------------------------------------------------

    void writesScriptIntoNewPrivateFolders()
    {
        QTemporaryDir temp;
        // Three levels are missing, so the modes of the folders in between can be checked as well
        // as that of the last one.
        const QString folder = temp.filePath(QStringLiteral("runtime/deeper/VireoToolbar"));
        const ServerDefinition server = record("Dev box", "sysadmin", "192.0.2.10");
        const Outcome<QString> written = SSHLauncher::writeScript(folder, server);
        // The message may be evaluated even when the check passes, so errorDescription() is asked
        // only of a failed outcome.
        QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.errorDescription()));
        QCOMPARE(written.value(), folder + QStringLiteral("/SSH-Dev box.command"));
        // The bytes on disk are exactly those of scriptContent(), with no newline added.
        QCOMPARE(readAll(written.value()), SSHLauncher::scriptContent(server));
        QCOMPARE(modeOf(written.value()), mode_t(0700));
        // Every folder made on the way is private, whatever the creation mask says.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(temp.filePath(QStringLiteral("runtime/deeper"))), mode_t(0700));
        QCOMPARE(modeOf(temp.filePath(QStringLiteral("runtime"))), mode_t(0700));
        // Nothing but the script is left behind.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("SSH-Dev box.command")});
    }

    void writingIgnoresTheCreationMask()
    {
        QTemporaryDir temp;
        // This mask would leave new folders writable by the group. It applies to the whole
        // process, so it is put back right after the call, before a failed check can leave the
        // function.
        const mode_t previous = ::umask(0002);
        const Outcome<QString> written =
            SSHLauncher::writeScript(temp.filePath(QStringLiteral("a/VireoToolbar")), record("x", "u", "h"));
        ::umask(previous);
        QVERIFY(written.ok());
        QCOMPARE(modeOf(temp.filePath(QStringLiteral("a"))), mode_t(0700));
        QCOMPARE(modeOf(temp.filePath(QStringLiteral("a/VireoToolbar"))), mode_t(0700));
        QCOMPARE(modeOf(written.value()), mode_t(0700));
    }

    void secondLaunchReplacesTheScript()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        // The long identity path makes the first script longer than the second, so text left over
        // from an old script would show.
        ServerDefinition server = record("a/b", "u", "h", 22, QStringLiteral("/a/very/long/identity/file/path"));
        const Outcome<QString> first = SSHLauncher::writeScript(folder, server);
        QVERIFY(first.ok());
        QCOMPARE(first.value(), folder + QStringLiteral("/SSH-a-b.command"));
        // A shorter script over a longer one, and over a file someone made read-only.
        QVERIFY(::chmod(QFile::encodeName(first.value()).constData(), 0400) == 0);
        server.sshIdentityFile.clear();
        server.sshPort = 2022;
        const Outcome<QString> second = SSHLauncher::writeScript(folder, server);
        QVERIFY(second.ok());
        // Same name, same file: the port and the identity have no part in the file name.
        QCOMPARE(second.value(), first.value());
        QCOMPARE(readAll(second.value()), SSHLauncher::scriptContent(server));
        QCOMPARE(modeOf(second.value()), mode_t(0700));
        // One entry in all, so neither a second script nor a temporary file was left.
        QCOMPARE(entries(folder).size(), 1);
    }

    // A reader running beside the writer sees either an old script or a new one, whole.
    void readersNeverSeeHalfAScript()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        ServerDefinition shortOne = record("same", "u", "h");
        ServerDefinition longOne = shortOne;
        // The 20000 characters make the two scripts very different in size, so a partial write or
        // a mix of both would match neither text.
        longOne.sshIdentityFile = QString(20000, QLatin1Char('k'));
        const QByteArray shortText = SSHLauncher::scriptContent(shortOne);
        const QByteArray longText = SSHLauncher::scriptContent(longOne);
        // Written before the reader starts, so there is a script at the path from the first read
        // on.
        const Outcome<QString> first = SSHLauncher::writeScript(folder, longOne);
        QVERIFY(first.ok());
        const QString path = first.value();

        std::atomic<bool> stop = false;
        // Atomic because the reader thread changes the counters and the main thread judges them.
        // The checks stay out of the reader, which only counts.
        std::atomic<int> torn = 0;
        std::atomic<int> reads = 0;
        std::thread reader([&] {
            while (!stop) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue; // between unlink and rename cannot happen with rename, but be lenient
                const QByteArray seen = file.readAll();
                ++reads;
                // Anything but one of the two complete texts counts as torn, an empty file
                // included.
                if (seen != shortText && seen != longText)
                    ++torn;
            }
        });
        // Even rounds write the short script and odd ones the long one, so each round replaces a
        // script of the other size.
        for (int i = 0; i < 300; ++i)
            QVERIFY(SSHLauncher::writeScript(folder, i % 2 ? longOne : shortOne).ok());
        // Raised only after the last write. The reader uses locals of this function by reference,
        // so it must be joined before they go away.
        stop = true;
        reader.join();
        // Without at least one successful read, a count of zero torn scripts would prove nothing.
        QVERIFY(reads > 0);
        QCOMPARE(torn.load(), 0);
    }

    void refusesUnsafeFolders_data()
    {
        // The first column chooses the branch that builds the case; the second is a part of the
        // message that must appear, so each case has to fail for its own reason.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder writable by the group") << "group-writable"
                                                      << "can be written by other users";
        QTest::newRow("folder writable by everyone") << "world-writable"
                                                     << "can be written by other users";
        QTest::newRow("folder is a symbolic link") << "symlink"
                                                   << "is a symbolic link";
        QTest::newRow("folder is a file") << "file"
                                          << "is not a folder";
        // The folder's parent is checked too, since whoever can write there could put another
        // folder in this one's place.
        QTest::newRow("parent writable by others") << "parent-world-writable"
                                                   << "can be written by other users";
        QTest::newRow("parent is a symbolic link") << "parent-symlink"
                                                   << "is a symbolic link";
        QTest::newRow("folder of another user") << "foreign-owner"
                                                << "is not owned by the current user";
    }
    void refusesUnsafeFolders()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        QTemporaryDir temp;
        const QString base = temp.filePath(QStringLiteral("base"));
        const QString folder = base + QStringLiteral("/VireoToolbar");
        const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // The target of the links is private and owned by the user, so only the link can be the
        // ground for the refusal.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
        auto native = [](const QString &p) { return QFile::encodeName(p); };

        if (setup.startsWith(QLatin1String("parent-symlink"))) {
            QVERIFY(QFile::link(elsewhere, base));
        } else {
            QVERIFY(QDir().mkpath(base));
            // The parent gets an exact mode in either case. Left to the creation mask, it could be
            // refused itself and hide the case under test.
            QVERIFY(::chmod(native(base).constData(), setup == QLatin1String("parent-world-writable") ? 0777 : 0700) ==
                    0);
        }
        if (setup == QLatin1String("group-writable") || setup == QLatin1String("world-writable")) {
            QVERIFY(QDir().mkpath(folder));
            // 0770 opens only the group's write bit. 0703 gives others write and enter but the
            // group nothing, so each row depends on its own bit.
            QVERIFY(::chmod(native(folder).constData(), setup == QLatin1String("group-writable") ? 0770 : 0703) == 0);
        } else if (setup == QLatin1String("symlink")) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else if (setup == QLatin1String("file")) {
            // Opening creates an empty file, which is closed when the object leaves this block.
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (setup == QLatin1String("foreign-owner")) {
            if (::geteuid() != 0)
                QSKIP("making a folder owned by another user needs root");
            QVERIFY(QDir().mkpath(folder));
            // Private by its mode, so only the owner, changed in the next step, is wrong.
            QVERIFY(::chmod(native(folder).constData(), 0700) == 0);
            QVERIFY(::chown(native(folder).constData(), 65534, 65534) == 0);
        }

        const Outcome<QString> written = SSHLauncher::writeScript(folder, record("x", "u", "h"));
        QVERIFY(!written.ok());
        QVERIFY2(written.errorDescription().contains(reason), qPrintable(written.errorDescription()));
        // Nothing was written, neither there nor where a link points.
        QVERIFY(entries(elsewhere).isEmpty());
        // isDir() follows links, so a link to a folder has to be ruled out separately; its target
        // was checked above.
        if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
            QVERIFY(entries(folder).isEmpty());
    }

    void reportsFolderThatCannotBeMade()
    {
        QTemporaryDir temp;
        // A plain file where a folder should be: no user, root included, can make it.
        QFile blocker(temp.filePath(QStringLiteral("plain")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Outcome<QString> written =
            SSHLauncher::writeScript(temp.filePath(QStringLiteral("plain/VireoToolbar")), record("x", "u", "h"));
        QVERIFY(!written.ok());
        // The message must name the path, so the user can find what is in the way.
        QVERIFY2(written.errorDescription().contains(QLatin1String("plain")), qPrintable(written.errorDescription()));

        if (::geteuid() == 0)
            return; // root may create folders in a read-only folder
        const QString locked = temp.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        // The folder can be listed and entered, but nothing can be created in it. The mode is put
        // back right after the call, so a failed check does not leave the folder locked.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0500) == 0);
        const Outcome<QString> refused =
            SSHLauncher::writeScript(locked + QStringLiteral("/VireoToolbar"), record("x", "u", "h"));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.errorDescription().contains(QLatin1String("Cannot create the folder")),
                 qPrintable(refused.errorDescription()));
    }

    void reportsScriptThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a folder in the way") << "taken";
        // With "SSH-" and ".command" the name has 312 characters, more than the 255 bytes that
        // common file systems allow for one entry.
        QTest::newRow("name too long") << QString(300, QLatin1Char('n'));
        // System calls end a path at the first NUL, so without a refusal the script would land
        // under the shortened name SSH-a.
        QTest::newRow("NUL in name") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    }
    void reportsScriptThatCannotBeWritten()
    {
        QFETCH(QString, name);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        // Made by the launcher's own function, so the folder is known to be accepted and the
        // failure must come from the script.
        QVERIFY(SSHLauncher::preparePrivateFolder(folder).ok());
        // Present in each row, which is why it is the one entry expected at the end. The inner
        // folder keeps it from being removed as empty.
        QVERIFY(QDir(folder).mkpath(QStringLiteral("SSH-taken.command/inner")));
        const Outcome<QString> written = SSHLauncher::writeScript(folder, record(name, "u", "h"));
        QVERIFY(!written.ok());
        QVERIFY(!written.errorDescription().isEmpty());
        // No temporary file is left behind.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("SSH-taken.command")});
    }

    void existingPrivateFolderIsFine()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        // Calling it on a folder that already exists must succeed, as each launch after the first
        // one does so.
        QVERIFY(SSHLauncher::preparePrivateFolder(folder).ok());
        // Readable by others is not a way in; only writing is.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(SSHLauncher::writeScript(folder, record("x", "u", "h")).ok());
    }

    // Others must not read the scripts (user, host, key path): a folder of ours that they
    // could read or enter is made private again before anything is written into it.
    void readableFolderOfOursIsMadePrivate_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0755") << 0755;
        QTest::newRow("0750") << 0750;
        // Others could enter but not list this folder; a known file name would be enough to reach
        // a script.
        QTest::newRow("0711") << 0711;
        QTest::newRow("0704") << 0704;
        // The owner may change the mode without having write permission, so the folder is repaired
        // first and the script can then be written.
        QTest::newRow("0500, not even writable by us") << 0500;
    }
    void readableFolderOfOursIsMadePrivate()
    {
        QFETCH(int, mode);
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
        const Outcome<QString> written = SSHLauncher::writeScript(folder, record("x", "u", "h"));
        QVERIFY(written.ok());
        // The folder is accepted and its mode is corrected, whereas a folder writable by others is
        // refused outright.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(written.value()), mode_t(0700));
        // The folder holding ours is not ours to change.
        QCOMPARE(modeOf(temp.path()), mode_t(0700));
    }

    void folderOfAnotherUserIsNotChanged()
    {
        if (::geteuid() != 0)
            QSKIP("making a folder owned by another user needs root");
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("VireoToolbar"));
        QVERIFY(QDir().mkpath(folder));
        // Not writable by others, so the refusal rests on the owner alone.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        QVERIFY(!SSHLauncher::writeScript(folder, record("x", "u", "h")).ok());
        // Root would be able to change this mode, so finding it unchanged shows that the owner is
        // checked before any repair is made.
        QCOMPARE(modeOf(folder), mode_t(0755));
    }

    void defaultFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "@R@": a fresh private folder; "-": unset
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("cache");    // XDG_CACHE_HOME; "@C@": a temp folder; "-": unset
        QTest::addColumn<QString>("expected"); // "@H@": HOME; empty: none available
        // A cache folder is offered as well, which shows that the runtime folder comes first.
        QTest::newRow("private runtime folder") << "@R@" << 0700 << "@C@"
                                                << "@R@/VireoToolbar";
        // Without a runtime folder, the private cache stands in; never the shared /tmp.
        QTest::newRow("unset") << "-" << 0 << "@C@"
                               << "@C@/VireoToolbar/launchers";
        // Set but empty counts as unset.
        QTest::newRow("empty") << "" << 0 << "@C@"
                               << "@C@/VireoToolbar/launchers";
        // The XDG base directory rules ask for absolute paths, and a relative one would depend on
        // the current folder.
        QTest::newRow("relative, so ignored") << "runtime" << 0 << "@C@"
                                              << "@C@/VireoToolbar/launchers";
        QTest::newRow("unset, cache unset") << "-" << 0 << "-"
                                            << "@H@/.cache/VireoToolbar/launchers";
        // The cache variable follows the same rule: a relative value is ignored and .cache in the
        // home folder is used.
        QTest::newRow("unset, relative cache") << "-" << 0 << "cache"
                                               << "@H@/.cache/VireoToolbar/launchers";
        // Qt would put a folder of its own under /tmp in its place.
        QTest::newRow("readable by others") << "@R@" << 0755 << "@C@"
                                            << "";
    }
    void defaultFolder()
    {
#ifdef Q_OS_MACOS
        QSKIP("the runtime folder comes from the environment only on Linux");
#endif
        QFETCH(QString, runtime);
        QFETCH(int, mode);
        QFETCH(QString, cache);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QTemporaryDir cacheFolder;
        // Rows that do not use this folder give 0 as its mode and get 0700 instead. In the
        // "readable by others" row it becomes 0755.
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), mode_t(mode ? mode : 0700)) == 0);
        // The rows carry markers because the temporary folders exist only from here on. "-" is not
        // a path but asks for the variable to be unset.
        runtime.replace(QStringLiteral("@R@"), temp.path());
        cache.replace(QStringLiteral("@C@"), cacheFolder.path());
        expected.replace(QStringLiteral("@R@"), temp.path());
        expected.replace(QStringLiteral("@C@"), cacheFolder.path());
        expected.replace(QStringLiteral("@H@"), m_home.path());
        // Optionals let each override be made inside a branch below and still live until the end
        // of the function, past the call to defaultFolder().
        std::optional<EnvironmentOverride> runtimeOverride, cacheOverride;
        if (runtime == QLatin1String("-"))
            runtimeOverride.emplace("XDG_RUNTIME_DIR", std::nullopt);
        else
            runtimeOverride.emplace("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        if (cache == QLatin1String("-"))
            cacheOverride.emplace("XDG_CACHE_HOME", std::nullopt);
        else
            cacheOverride.emplace("XDG_CACHE_HOME", QFile::encodeName(cache));
        const Outcome<QString> folder = SSHLauncher::defaultFolder();
        // An empty expectation means failure. A runtime folder that is set but not private ends
        // there, with no fallback to the cache, although that row offers one.
        QCOMPARE(folder.ok(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(folder.value(), expected);
        else
            QCOMPARE(folder.errorDescription(), QStringLiteral("No private runtime folder is available for this user"));
    }
};

// Files and strings only, so the test needs no display.
QTEST_GUILESS_MAIN(TestSSHLauncher)
#include "tst_sshlauncher.moc"
