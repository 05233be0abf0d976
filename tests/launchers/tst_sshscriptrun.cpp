// SPDX-License-Identifier: MIT
// What the SSH launcher's script does when a shell runs it, for hostile server records.
//
// Each script is run by zsh (and by /bin/sh, which the terminal falls back to when zsh is
// missing) inside a private mount namespace in which /usr/bin/ssh is a small recorder of
// its arguments, so no connection is ever made. The test checks that ssh gets exactly the
// expected arguments, that the echo line prints the name and target literally, and that
// no payload in the record ran (each would create a marker file).
#include "launchers/SSHLauncher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// "@M@" in a record stands for the marker file, "@H@" for the home folder.
struct HostileRecord {
    QString name, user, host, identityFile;
    qint64 port = 22;
};

const QByteArray kClearSequence = "<clear>";

bool writeExecutable(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

} // namespace

class TestSSHScriptRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    QString m_home, m_bin, m_recorder, m_bwrap;

    QString substitute(QString text) const
    {
        text.replace(QStringLiteral("@M@"), markerPath());
        text.replace(QStringLiteral("@H@"), m_home);
        return text;
    }
    QString markerPath() const { return m_temp.filePath(QStringLiteral("marker")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        m_bwrap = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
        if (m_bwrap.isEmpty())
            QSKIP("bubblewrap (bwrap) is not installed");
        if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
            QSKIP("zsh is not installed at /bin/zsh");
        // The recorder is mounted over ssh's own file; without one there is nothing to
        // mount over, and nothing may be created in the real /usr/bin.
        if (!QFileInfo(QStringLiteral("/usr/bin/ssh")).isFile())
            QSKIP("/usr/bin/ssh is not there to stand in for");

        m_home = m_temp.filePath(QStringLiteral("home"));
        m_bin = m_temp.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(m_home));
        QVERIFY(QDir().mkpath(m_bin));
        qputenv("HOME", QFile::encodeName(m_home)); // the launcher expands "~" with it

        // Records each argument followed by a NUL byte: arguments may hold newlines.
        m_recorder = m_temp.filePath(QStringLiteral("ssh-recorder"));
        QVERIFY(writeExecutable(m_recorder, "#!/bin/sh\n"
                                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$SSH_RECORD\"\n"));
        // The terminal's clear, without a terminal.
        QVERIFY(writeExecutable(m_bin + QStringLiteral("/clear"), "#!/bin/sh\nprintf '" + kClearSequence + "'\n"));

        // Can this machine make the namespace at all?
        QProcess probe;
        probe.start(m_bwrap,
                    {QStringLiteral("--dev-bind"), QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("--bind"),
                     m_recorder, QStringLiteral("/usr/bin/ssh"), QStringLiteral("/bin/true")});
        QVERIFY(probe.waitForFinished(30000));
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("bwrap cannot make a namespace here: ") +
                             QString::fromLocal8Bit(probe.readAllStandardError())));
    }

    void runsLiterally_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("identityFile");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QStringList>("expectedArguments");

        struct Row {
            const char *tag;
            HostileRecord record;
            QStringList arguments;
        };
        const QList<Row> rows = {
            {"worked example", {"Dev box", "sysadmin", "192.0.2.10", "", 22}, {"-p", "22", "sysadmin@192.0.2.10"}},
            {"single quotes",
             {"O'Brien's box", "o'neil", "h'ost", "/k/it's", 22},
             {"-p", "22", "-i", "/k/it's", "o'neil@h'ost"}},
            {"double quotes",
             {"say \"hi\"", "d\"q", "h\"", "/k/\"id\"", 22},
             {"-p", "22", "-i", "/k/\"id\"", "d\"q@h\""}},
            {"dollar and command substitution",
             {"$HOME $(touch @M@) ${IFS} $((1+1))", "$(touch @M@)", "$USER", "$(touch @M@)", 2222},
             {"-p", "2222", "-i", "$(touch @M@)", "$(touch @M@)@$USER"}},
            {"backquotes",
             {"`touch @M@`", "`touch @M@`", "h`id`", "`touch @M@`", 22},
             {"-p", "22", "-i", "`touch @M@`", "`touch @M@`@h`id`"}},
            // zsh's and sh's echo expand sequences such as \n or \\; the echo line is fixed, so
            // the names here hold backslashes before letters echo leaves alone.
            {"backslashes",
             {"back\\slash \\q \\$x", "u\\ser", "h\\o", "C:\\keys\\new\\\\id\\", 22},
             {"-p", "22", "-i", "C:\\keys\\new\\\\id\\", "u\\ser@h\\o"}},
            {"semicolons and newlines",
             {"a; touch @M@\nb", "u;touch @M@", "h\ntouch @M@", "/k;touch @M@\n/x", 22},
             {"-p", "22", "-i", "/k;touch @M@\n/x", "u;touch @M@@h\ntouch @M@"}},
            {"spaces and tilde",
             {"  spaced  name  ", "a user", "a host", "  ~/.ssh/id ed25519 \n", 22},
             {"-p", "22", "-i", "@H@/.ssh/id ed25519", "a user@a host"}},
            {"tilde alone", {"t", "u", "h", "~", 22}, {"-p", "22", "-i", "@H@", "u@h"}},
            {"tilde of unknown user stays",
             {"t", "u", "h", "~nobody-vireo/id", 22},
             {"-p", "22", "-i", "~nobody-vireo/id", "u@h"}},
            {"tilde in target stays", {"~", "~", "~/h", "", 22}, {"-p", "22", "~@~/h"}},
            {"globs, braces, history, percent",
             {"* ? [a] {x,y} !! %s", "*", "{a,b}", "/k/*", 22},
             {"-p", "22", "-i", "/k/*", "*@{a,b}"}},
            // ssh reads this target as one option and, with no destination left, connects
            // nowhere; the marker check below shows that nothing else ran.
            {"dash user is one word for ssh",
             {"dash", "-oProxyCommand=touch @M@", "h", "", 22},
             {"-p", "22", "-oProxyCommand=touch @M@@h"}},
            {"dash identity stays the identity",
             {"d", "u", "h", "-oProxyCommand=touch @M@", 22},
             {"-p", "22", "-i", "-oProxyCommand=touch @M@", "u@h"}},
            {"negative port", {"n", "u", "h", "", -1}, {"-p", "-1", "u@h"}},
            {"empty user and host", {"", "", "", "", 22}, {"-p", "22", "@"}},
            {"non-ASCII",
             {"Café ☕", "jürgen", "bücher.example", "~/клю́ч", 22},
             {"-p", "22", "-i", "@H@/клю́ч", "jürgen@bücher.example"}},
        };
        for (const char *shell : {"zsh", "sh"}) {
            for (const Row &row : rows) {
                QTest::addRow("%s: %s", shell, row.tag)
                    << QString::fromLatin1(shell) << row.record.name << row.record.user << row.record.host
                    << row.record.identityFile << row.record.port << row.arguments;
            }
        }
    }

    void runsLiterally()
    {
        QFETCH(QString, shell);
        QFETCH(QString, name);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(QString, identityFile);
        QFETCH(qint64, port);
        QFETCH(QStringList, expectedArguments);
        name = substitute(name);
        user = substitute(user);
        host = substitute(host);
        identityFile = substitute(identityFile);
        for (QString &argument : expectedArguments)
            argument = substitute(argument);
        QFile::remove(markerPath());

        QTemporaryDir folder;
        const ServerDefinition server(name, name, std::nullopt, host, user, port, identityFile, std::nullopt);
        const Outcome<QString> script =
            SSHLauncher::writeScript(folder.filePath(QStringLiteral("VireoToolbar")), server);
        QVERIFY(script.ok());
        const QString record = m_temp.filePath(QStringLiteral("ssh-arguments"));
        QFile::remove(record);

        QProcess run;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), m_bin + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("SSH_RECORD"), record);
        run.setProcessEnvironment(environment);
        run.setWorkingDirectory(m_temp.path());
        const QString interpreter =
            shell == QLatin1String("zsh") ? QStringLiteral("/bin/zsh") : QStringLiteral("/bin/sh");
        run.start(m_bwrap, {QStringLiteral("--dev-bind"), QStringLiteral("/"), QStringLiteral("/"),
                            QStringLiteral("--bind"), m_recorder, QStringLiteral("/usr/bin/ssh"),
                            QStringLiteral("--die-with-parent"), interpreter, script.value()});
        QVERIFY(run.waitForFinished(30000));
        const QByteArray out = run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, err.constData());
        QCOMPARE(err, QByteArray());

        // ssh got exactly these arguments.
        QFile recorded(record);
        QVERIFY2(recorded.open(QIODevice::ReadOnly), "ssh was not run");
        QByteArray bytes = recorded.readAll();
        QStringList arguments;
        if (!bytes.isEmpty()) {
            QVERIFY(bytes.endsWith('\0'));
            bytes.chop(1);
            for (const QByteArray &argument : bytes.split('\0'))
                arguments << QString::fromUtf8(argument);
        }
        QCOMPARE(arguments, expectedArguments);

        // The window is cleared, then the one line says where it goes, literally.
        const QByteArray expectedOut =
            kClearSequence + QStringLiteral("Connecting to %1 (%2@%3)...\n").arg(name, user, host).toUtf8();
        QCOMPARE(out, expectedOut);

        // Nothing else ran.
        QVERIFY2(!QFile::exists(markerPath()), "a payload in the record was executed");
    }
};

QTEST_GUILESS_MAIN(TestSSHScriptRun)
#include "tst_sshscriptrun.moc"
