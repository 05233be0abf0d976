// SPDX-License-Identifier: MIT
// How a connection over SSH is opened without a terminal prompt, and the libvirt SSH
// client's URI it falls back on to ask the user.
#include "hypervisor/libvirt/LibvirtRemote.h"

#include <QtTest>

using namespace libvirtremote;

class TestLibvirtRemote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opened_data();
    void opened();
    void needed_data();
    void needed();
    void asking_data();
    void asking();
};

void TestLibvirtRemote::opened_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("opened");
    QTest::newRow("remote system") << "qemu+ssh://me@devbox/system"
                                   << "qemu+ssh://me@devbox/system?no_tty=1";
    QTest::newRow("with parameters, kept as written")
        << "qemu+ssh://me@devbox:2222/session?socket=/run/user/1000/libvirt/libvirt-sock&keyfile=~/.ssh/k"
        << "qemu+ssh://me@devbox:2222/session?socket=/run/user/1000/libvirt/libvirt-sock&keyfile=~/.ssh/k&no_tty=1";
    QTest::newRow("an empty query") << "qemu+ssh://devbox/system?"
                                    << "qemu+ssh://devbox/system?no_tty=1";
    QTest::newRow("the user's own no_tty") << "qemu+ssh://devbox/system?no_tty=0"
                                           << "qemu+ssh://devbox/system?no_tty=0";
    QTest::newRow("upper-case transport") << "QEMU+SSH://devbox/system"
                                          << "QEMU+SSH://devbox/system?no_tty=1";
    QTest::newRow("another driver") << "lxc+ssh://devbox/"
                                    << "lxc+ssh://devbox/?no_tty=1";
    QTest::newRow("local") << "qemu:///system"
                           << "qemu:///system";
    QTest::newRow("unix socket") << "qemu+unix:///session?socket=/tmp/s"
                                 << "qemu+unix:///session?socket=/tmp/s";
    QTest::newRow("libssh asks by itself") << "qemu+libssh://devbox/system"
                                           << "qemu+libssh://devbox/system";
    QTest::newRow("tls") << "qemu+tls://devbox/system"
                         << "qemu+tls://devbox/system";
    QTest::newRow("default") << ""
                             << "";
}

void TestLibvirtRemote::opened()
{
    QFETCH(QString, uri);
    QFETCH(QString, opened);
    QCOMPARE(openedURI(uri), opened);
}

void TestLibvirtRemote::needed_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("needed");
    QTest::newRow("unknown host key") << "Cannot recv data: Host key verification failed.: Connection reset by peer"
                                      << true;
    QTest::newRow("changed host key") << "Cannot recv data: @@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@"
                                      << true;
    QTest::newRow("no key, no password asked")
        << "Cannot recv data: me@devbox: Permission denied (publickey,password).: Connection reset by peer" << true;
    QTest::newRow("host down") << "Cannot recv data: ssh: connect to host devbox port 22: No route to host" << false;
    QTest::newRow("no daemon there")
        << "Failed to connect socket to '/var/run/libvirt/libvirt-sock': No such file or directory" << false;
    QTest::newRow("time bound") << "libvirt did not answer within 20 seconds." << false;
}

void TestLibvirtRemote::needed()
{
    QFETCH(QString, failure);
    QFETCH(bool, needed);
    QCOMPARE(neededAnAnswer(failure), needed);
}

void TestLibvirtRemote::asking_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("asking");
    QTest::newRow("remote system") << "qemu+ssh://me@devbox/system"
                                   << "qemu+libssh://me@devbox/system";
    QTest::newRow("port, socket, key and proxy kept; ssh's own options dropped")
        << "qemu+ssh://me@devbox:2222/session?socket=/tmp/s&no_tty=1&keyfile=/k/id&command=/opt/ssh&proxy=netcat"
        << "qemu+libssh://me@devbox:2222/session?socket=/tmp/s&keyfile=/k/id&proxy=netcat";
    QTest::newRow("no_verify in libssh's words") << "qemu+ssh://devbox/system?no_verify=1"
                                                 << "qemu+libssh://devbox/system?known_hosts_verify=auto";
    QTest::newRow("no_verify=0 is no request") << "qemu+ssh://devbox/system?no_verify=0"
                                               << "qemu+libssh://devbox/system";
    QTest::newRow("local: none") << "qemu:///system"
                                 << "";
    QTest::newRow("libssh already: none") << "qemu+libssh://devbox/system"
                                          << "";
}

void TestLibvirtRemote::asking()
{
    QFETCH(QString, uri);
    QFETCH(QString, asking);
    QCOMPARE(askingURI(uri), asking);
}

QTEST_GUILESS_MAIN(TestLibvirtRemote)
#include "tst_libvirtremote.moc"
