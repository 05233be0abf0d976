// SPDX-License-Identifier: MIT
// The text work behind the libvirt side's platform choices: where Homebrew keeps
// libvirt's client library, and the hosts of an SSH configuration offered as remote
// connections.
#include "hypervisor/LibvirtPlatform.h"

#include <QTest>

class TestLibvirtPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homebrewCandidates_data()
    {
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QStringList>("candidates");
        const QStringList appleSilicon = {"/opt/homebrew/opt/libvirt/lib/libvirt.0.dylib",
                                          "/opt/homebrew/lib/libvirt.0.dylib"};
        const QStringList intel = {"/usr/local/opt/libvirt/lib/libvirt.0.dylib", "/usr/local/lib/libvirt.0.dylib"};
        QTest::newRow("both usual prefixes, in order")
            << QStringList{"/opt/homebrew", "/usr/local"} << appleSilicon + intel;
        QTest::newRow("the build's prefix, then the usual ones, each once")
            << QStringList{"/usr/local/", "/opt/homebrew", "/usr/local"} << intel + appleSilicon;
        QTest::newRow("unknown prefixes are left out")
            << QStringList{"", "/opt/homebrew", "/usr/local"} << appleSilicon + intel;
        QTest::newRow("a prefix of the user's own") << QStringList{"/Users/me/homebrew"}
                                                    << QStringList{"/Users/me/homebrew/opt/libvirt/lib/libvirt.0.dylib",
                                                                   "/Users/me/homebrew/lib/libvirt.0.dylib"};
    }
    void homebrewCandidates()
    {
        QFETCH(QStringList, prefixes);
        QFETCH(QStringList, candidates);
        QCOMPARE(homebrewLibvirtCandidates(prefixes), candidates);
    }

    void sshConfigHosts_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        QTest::newRow("hosts with their options") << QByteArray("Host devbox\n"
                                                                "    HostName 192.0.2.7\n"
                                                                "    User me\n"
                                                                "\n"
                                                                "Host nas.lan\n"
                                                                "  Port 2222\n")
                                                  << QStringList{"devbox", "nas.lan"};
        QTest::newRow("several names on one line, each once")
            << QByteArray("Host devbox work-station devbox\nhost WORK_2\n")
            << QStringList{"devbox", "work-station", "WORK_2"};
        QTest::newRow("keyword in any case, with \"=\" or tabs")
            << QByteArray("HOST=alpha\nhost = beta\n\tHost\tgamma\r\n") << QStringList{"alpha", "beta", "gamma"};
        QTest::newRow("patterns and negations are not hosts")
            << QByteArray("Host *\nHost *.example.com web?\nHost !bastion db\n") << QStringList{"db"};
        QTest::newRow("quoted names") << QByteArray("Host \"quoted\" \"two words\"\n") << QStringList{"quoted"};
        QTest::newRow("comments, Match blocks and HostName are not Host lines")
            << QByteArray("# Host commented\nMatch host devbox\n  HostName devbox.lan\nHostKeyAlias other\n")
            << QStringList{};
        QTest::newRow("names a URI cannot hold")
            << QByteArray("Host a/b user@host -opt trailing. ok.lan\n") << QStringList{"ok.lan"};
    }
    void sshConfigHosts()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, hosts);
        QCOMPARE(::sshConfigHosts(config), hosts);
    }

    void remoteURIsReachTheSystemDaemon()
    {
        QCOMPARE(remoteLibvirtURIs({"devbox", "nas.lan"}),
                 (QStringList{"qemu+ssh://devbox/system", "qemu+ssh://nas.lan/system"}));
    }
};

QTEST_GUILESS_MAIN(TestLibvirtPlatform)
#include "tst_libvirtplatform.moc"
