// SPDX-License-Identifier: MIT
// The jump host of an SSH session to a VM of a remote connection, and where it goes in
// the script's command line.
#include "launchers/SSHJump.h"
#include "launchers/SSHLauncher.h"

#include <QtTest>

// Checks when sshJumpHost() derives a jump host from a connection URI and a VM address, and how
// SSHLauncher then puts that host on the ssh command line. A jump is expected only when the URI
// goes through ssh to another machine and the VM has an address that is not public; otherwise the
// result is empty. Both tests are tables whose _data() function fills the rows. The second also
// compares the whole script with the one made without a jump.
class TestSSHJump : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jumpHost_data();
    void jumpHost();
    void commandLine_data();
    void commandLine();
};

void TestSSHJump::jumpHost_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("vmHost");
    QTest::addColumn<QString>("jump");
    const QString remote = QStringLiteral("qemu+ssh://me@devbox/system");
    QTest::newRow("NAT address of a remote host") << remote << "192.168.122.17"
                                                  << "me@devbox";
    QTest::newRow("10/8") << remote << "10.0.3.4"
                          << "me@devbox";
    QTest::newRow("172.16/12") << remote << "172.31.0.9"
                               << "me@devbox";
    QTest::newRow("172.32 is public") << remote << "172.32.0.9"
                                      << "";
    QTest::newRow("shared range") << remote << "100.100.1.1"
                                  << "me@devbox";
    QTest::newRow("link-local") << remote << "169.254.3.3"
                                << "me@devbox";
    QTest::newRow("unique-local IPv6") << remote << "fd00::5"
                                       << "me@devbox";
    // The zone after the percent sign must not keep the address from being recognised.
    QTest::newRow("link-local IPv6 with a zone") << remote << "fe80::1%virbr0"
                                                 << "me@devbox";
    QTest::newRow("a public address") << remote << "203.0.113.9"
                                      << "";
    // A name gives no jump, whatever address it might resolve to.
    QTest::newRow("a host name as typed") << remote << "web.devbox.lan"
                                          << "";
    QTest::newRow("no address") << remote << ""
                                << "";
    QTest::newRow("with a port") << "qemu+ssh://me@devbox:2222/system"
                                 << "192.168.122.2"
                                 << "me@devbox:2222";
    QTest::newRow("no user") << "qemu+ssh://devbox/system"
                             << "192.168.122.2"
                             << "devbox";
    QTest::newRow("libssh transport") << "qemu+libssh://me@devbox/system?known_hosts=/x"
                                      << "10.1.1.1"
                                      << "me@devbox";
    // User, brackets and port are all kept, because without the brackets the port could not be
    // told from the address.
    QTest::newRow("IPv6 host") << "qemu+ssh://me@[2001:db8::1]:2200/system"
                               << "10.1.1.1"
                               << "me@[2001:db8::1]:2200";
    QTest::newRow("local system") << "qemu:///system"
                                  << "192.168.122.17"
                                  << "";
    QTest::newRow("unix socket") << "qemu+unix:///session?socket=/tmp/s"
                                 << "192.168.122.17"
                                 << "";
    // A remote host alone is not enough: this transport does not show that the host takes ssh
    // sessions.
    QTest::newRow("tcp transport: no ssh host") << "qemu+tcp://devbox/system"
                                                << "192.168.122.17"
                                                << "";
    // A jump through this machine would lead back to where the session starts, so none is made;
    // the loopback row below is the same case by address and with a port.
    QTest::newRow("ssh to this machine") << "qemu+ssh://me@localhost/system"
                                         << "192.168.122.17"
                                         << "";
    QTest::newRow("ssh to loopback") << "qemu+ssh://me@127.0.0.1:2022/system"
                                     << "192.168.122.17"
                                     << "";
    QTest::newRow("not a URI") << "::"
                               << "192.168.122.17"
                               << "";
}

void TestSSHJump::jumpHost()
{
    QFETCH(QString, uri);
    QFETCH(QString, vmHost);
    QFETCH(QString, jump);
    QCOMPARE(sshJumpHost(uri, vmHost), jump);
}

void TestSSHJump::commandLine_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("jump");
    QTest::addColumn<QString>("line");
    QTest::newRow("no jump: as always") << ""
                                        << ""
                                        << "/usr/bin/ssh -p 22 'sysadmin@192.168.122.17'";
    QTest::newRow("jump") << ""
                          << "me@devbox:2222"
                          << "/usr/bin/ssh -p 22 -J 'me@devbox:2222' 'sysadmin@192.168.122.17'";
    // Fixes the order of options: port, identity, jump, then the target.
    QTest::newRow("jump after the identity")
        << "/k/id"
        << "me@devbox"
        << "/usr/bin/ssh -p 22 -i '/k/id' -J 'me@devbox' 'sysadmin@192.168.122.17'";
    // The quoted word is closed, a double-quoted apostrophe follows, and the word is opened again,
    // so the shell joins the pieces into one argument.
    QTest::newRow("a quote in the jump stays one word")
        << ""
        << "o'neil@devbox"
        << "/usr/bin/ssh -p 22 -J 'o'\"'\"'neil@devbox' 'sysadmin@192.168.122.17'";
}

void TestSSHJump::commandLine()
{
    QFETCH(QString, identity);
    QFETCH(QString, jump);
    QFETCH(QString, line);
    // The fields that shape the command line are set below, so the expected text does not depend
    // on the defaults.
    ServerDefinition server = defaultServer();
    server.name = QStringLiteral("Web");
    server.host = QStringLiteral("192.168.122.17");
    server.sshUser = QStringLiteral("sysadmin");
    server.sshPort = 22;
    server.sshIdentityFile = identity;
    QCOMPARE(SSHLauncher::commandLine(server, jump), line);
    // The script's other lines are those of a session without a jump.
    const QList<QByteArray> with = SSHLauncher::scriptContent(server, jump).split('\n');
    const QList<QByteArray> without = SSHLauncher::scriptContent(server).split('\n');
    // The four lines are the interpreter, clear, echo and exec. A newline at the end would make
    // split() return a fifth, empty part.
    QCOMPARE(with.size(), 4);
    // The jump host therefore does not show up in the echoed message.
    QCOMPARE(with.mid(0, 3), without.mid(0, 3));
    // Ties the script to commandLine(), so the two cannot drift apart.
    QCOMPARE(with.at(3), QByteArray("exec ") + line.toUtf8());
    QVERIFY(!SSHLauncher::scriptContent(server, jump).endsWith('\n'));
}

// Strings only, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestSSHJump)
#include "tst_sshjump.moc"
