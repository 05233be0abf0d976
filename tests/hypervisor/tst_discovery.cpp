#include "hypervisor/Discovery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

class TestDiscovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void osFamily_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("group");
        QTest::newRow("first test wins") << "Windows 11 on ARCH" << "Windows";
        QTest::newRow("arch inside a word") << "my-arch-box" << "Arch Linux";
        QTest::newRow("search-api") << "search-api" << "Arch Linux";
        QTest::newRow("dalmatian") << "dalmatian" << "AlmaLinux";
        QTest::newRow("no hit") << "macOS Sonoma" << "Other";
        QTest::newRow("upper case") << "UBUNTU SERVER" << "Ubuntu";
        QTest::newRow("win11 is not windows") << "Win11 Dev" << "Other";
        QTest::newRow("oracle") << "Oracle 9" << "Oracle Linux";
        QTest::newRow("rocky") << "rocky-9" << "Rocky Linux";
        QTest::newRow("centos") << "CentOS Stream" << "CentOS";
        QTest::newRow("freebsd") << "FreeBSD 14" << "FreeBSD";
        QTest::newRow("gentoo") << "gentoo" << "Gentoo";
        QTest::newRow("alpine") << "alpine-edge" << "Alpine";
        QTest::newRow("fedora") << "Fedora 40" << "Fedora";
        QTest::newRow("debian before fedora") << "debian-fedora-mix" << "Debian";
        QTest::newRow("empty") << "" << "Other";
    }
    void osFamily()
    {
        QFETCH(QString, name);
        QFETCH(QString, group);
        QCOMPARE(::osFamily(name), group);
        QVERIFY(osGroupOrder().contains(group));
    }

    void groupOrderAndSymbols()
    {
        QCOMPARE(osGroupOrder(), QStringList({"Windows", "Ubuntu", "Debian", "Fedora", "CentOS", "Alpine",
                                              "Oracle Linux", "Rocky Linux", "AlmaLinux", "Arch Linux", "Gentoo",
                                              "FreeBSD", "Other"}));
        const QStringList serverRack{"Ubuntu", "Debian", "Fedora", "CentOS", "Alpine", "Oracle Linux"};
        for (const QString &group : osGroupOrder()) {
            ParallelsVM vm;
            vm.operatingSystem = group;
            QCOMPARE(osSymbol(vm), serverRack.contains(group) ? QString("server.rack") : QString("desktopcomputer"));
        }
    }

    void parseVMEntry_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("ip");
        QTest::newRow("full") << QByteArray(R"({"uuid":"{a}","name":"Ubuntu","status":"running","ip_configured":"10.0.0.5"})")
                              << true << "running" << "10.0.0.5";
        QTest::newRow("dash ip") << QByteArray(R"({"uuid":"{a}","name":"x","status":"stopped","ip_configured":"-"})")
                                 << true << "stopped" << "";
        QTest::newRow("spaced dash stays") << QByteArray(R"({"uuid":"{a}","name":"x","ip_configured":" - "})")
                                           << true << "unknown" << " - ";
        QTest::newRow("no status") << QByteArray(R"({"uuid":"{a}","name":"x"})") << true << "unknown" << "";
        QTest::newRow("status not text") << QByteArray(R"({"uuid":"{a}","name":"x","status":3,"ip_configured":null})")
                                         << true << "unknown" << "";
        QTest::newRow("name a number") << QByteArray(R"({"uuid":"{a}","name":5})") << false << "" << "";
        QTest::newRow("no uuid") << QByteArray(R"({"name":"x"})") << false << "" << "";
        QTest::newRow("uuid null") << QByteArray(R"({"uuid":null,"name":"x"})") << false << "" << "";
    }
    void parseVMEntry()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, kept);
        QFETCH(QString, status);
        QFETCH(QString, ip);
        const std::optional<ParallelsVM> vm = ::parseVMEntry(QJsonDocument::fromJson(json).object());
        QCOMPARE(vm.has_value(), kept);
        if (!vm)
            return;
        QCOMPARE(vm->id, QString("{a}"));
        QCOMPARE(vm->status, status);
        QCOMPARE(vm->ipAddress, ip);
        QCOMPARE(vm->operatingSystem, ::osFamily(vm->name));
        QVERIFY(!vm->bundlePath);
    }

    void outputFailures_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message"); // empty: a parser message
        QTest::newRow("object") << R"({"uuid":"a"})" << "Invalid Parallels VM discovery response.";
        QTest::newRow("non-object element") << R"([{"uuid":"a","name":"b"}, 3])"
                                            << "Invalid Parallels VM discovery response.";
        QTest::newRow("scalar") << "42" << "";
        QTest::newRow("garbage after") << "[] x" << "";
        QTest::newRow("warning before") << "WARNING: something\n[]" << "";
        QTest::newRow("empty") << "" << "";
    }
    void outputFailures()
    {
        QFETCH(QString, output);
        QFETCH(QString, message);
        const auto parsed = parseDiscoveryOutput(output);
        QVERIFY(!parsed);
        if (message.isEmpty()) {
            QVERIFY(std::holds_alternative<SystemError>(parsed.failure()));
            QVERIFY(parsed.errorDescription().startsWith("The VM list from prlctl could not be read as JSON: "));
        } else {
            QCOMPARE(parsed.errorDescription(), message);
        }
    }

    void sortsNaturallyInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *name : {"C", "en_US", "de_DE", "sv_SE", "tr_TR", "ja_JP"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void sortsNaturallyInEveryLocale()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        const QString json = R"([{"uuid":"1","name":"vm10"},{"uuid":"2","name":"VM2"},{"uuid":"3","name":"vm1"},
                                 {"uuid":"4","name":"banana"},{"uuid":"5","name":"Apple"},{"uuid":"6","name":"vm02"}])";
        const auto parsed = parseDiscoveryOutput(json);
        QVERIFY(parsed);
        QStringList names;
        for (const ParallelsVM &vm : parsed.value())
            names << vm.name;
        QCOMPARE(names, QStringList({"Apple", "banana", "vm1", "VM2", "vm02", "vm10"}));
    }

    void sortIsStable()
    {
        const auto parsed = parseDiscoveryOutput(
            R"([{"uuid":"b","name":"Box"},{"uuid":"a","name":"box"},{"uuid":"c","name":"BOX"},{"uuid":"0","name":"a"}])");
        QVERIFY(parsed);
        QStringList ids;
        for (const ParallelsVM &vm : parsed.value())
            ids << vm.id;
        QCOMPARE(ids, QStringList({"0", "b", "a", "c"}));
    }

    void emptyArrayIsValid() { QVERIFY(parseDiscoveryOutput("[]\n") && parseDiscoveryOutput("[]").value().isEmpty()); }

    void canonicalEquality()
    {
        const QString composed = QString::fromUtf8("Caf\u00e9");
        const QString decomposed = QString::fromUtf8("Cafe\u0301");
        QVERIFY(unicodeTextEqual(composed, decomposed));
        QVERIFY(!unicodeTextEqual(composed, QString::fromUtf8("caf\u00e9")));
        QVERIFY(!unicodeTextEqual("a", "b"));
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
