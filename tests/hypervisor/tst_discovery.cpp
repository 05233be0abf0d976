// SPDX-License-Identifier: MIT
#include "core/Text.h"
#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "ui/OsSymbol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

// Checks the way from prlctl's JSON text to a sorted list of VMs: the parsing of one entry and of
// the whole output, the family guessed from a name, the state read from a status word, and the
// order of the result. Most tests are tables, where a _data slot fills the columns that the slot
// of the same name fetches, so column names and types must agree in both. VMStatus is declared as
// a metatype because statusWords_data uses it as a column type.
Q_DECLARE_METATYPE(VMStatus)

class TestDiscovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each row, also after a failed one. The default locale belongs to
    // the whole process, so without the reset a locale set by the sorting test would leak into
    // later tests.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void osFamily_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("group");
        // The name holds both "windows" and "arch"; the family tested first decides, and letter
        // case does not matter.
        QTest::newRow("first test wins") << "Windows 11 on ARCH"
                                         << "Windows";
        QTest::newRow("arch inside a word") << "my-arch-box"
                                            << "Arch Linux";
        // The match is a plain substring search without word limits: "search" contains "arch",
        // just as "dalmatian" contains "alma" in the next row. These rows pin that behaviour.
        QTest::newRow("search-api") << "search-api"
                                    << "Arch Linux";
        QTest::newRow("dalmatian") << "dalmatian"
                                   << "AlmaLinux";
        QTest::newRow("no hit") << "macOS Sonoma"
                                << "Other";
        QTest::newRow("upper case") << "UBUNTU SERVER"
                                    << "Ubuntu";
        // The whole word "windows" is needed; the short form does not count.
        QTest::newRow("win11 is not windows") << "Win11 Dev"
                                              << "Other";
        QTest::newRow("oracle") << "Oracle 9"
                                << "Oracle Linux";
        QTest::newRow("rocky") << "rocky-9"
                               << "Rocky Linux";
        QTest::newRow("centos") << "CentOS Stream"
                                << "CentOS";
        QTest::newRow("freebsd") << "FreeBSD 14"
                                 << "FreeBSD";
        QTest::newRow("gentoo") << "gentoo"
                                << "Gentoo";
        QTest::newRow("alpine") << "alpine-edge"
                                << "Alpine";
        QTest::newRow("fedora") << "Fedora 40"
                                << "Fedora";
        QTest::newRow("debian before fedora") << "debian-fedora-mix"
                                              << "Debian";
        QTest::newRow("empty") << ""
                               << "Other";
    }
    void osFamily()
    {
        QFETCH(QString, name);
        QFETCH(QString, group);
        // The leading :: picks the free function; without it the name would mean this test slot.
        QCOMPARE(::osFamily(name), group);
        // A family that osFamily can return must also be in osGroupOrder, so a new one has to be
        // added in both places.
        QVERIFY(osGroupOrder().contains(group));
    }

    void groupOrderAndSymbols()
    {
        QCOMPARE(osGroupOrder(),
                 QStringList({"Windows", "Ubuntu", "Debian", "Fedora", "CentOS", "Alpine", "Oracle Linux",
                              "Rocky Linux", "AlmaLinux", "Arch Linux", "Gentoo", "FreeBSD", "Other"}));
        // The groups shown with the rack symbol. The rest of the list, Rocky Linux and AlmaLinux
        // included, is expected to have the desktop symbol.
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
        QTest::newRow("full") << QByteArray(
                                     R"({"uuid":"{a}","name":"Ubuntu","status":"running","ip_configured":"10.0.0.5"})")
                              << true << "running"
                              << "10.0.0.5";
        // A lone dash stands for no address and becomes an empty text. The comparison is exact, so
        // " - " in the next row is kept as it is.
        QTest::newRow("dash ip") << QByteArray(R"({"uuid":"{a}","name":"x","status":"stopped","ip_configured":"-"})")
                                 << true << "stopped"
                                 << "";
        QTest::newRow("spaced dash stays")
            << QByteArray(R"({"uuid":"{a}","name":"x","ip_configured":" - "})") << true << "unknown"
            << " - ";
        QTest::newRow("no status") << QByteArray(R"({"uuid":"{a}","name":"x"})") << true << "unknown"
                                   << "";
        // A value of the wrong type is treated like a missing one: the status falls back to
        // "unknown" and the address to empty. For the name or the uuid it drops the entry instead,
        // as the rows below show.
        QTest::newRow("status not text") << QByteArray(R"({"uuid":"{a}","name":"x","status":3,"ip_configured":null})")
                                         << true << "unknown"
                                         << "";
        QTest::newRow("name a number") << QByteArray(R"({"uuid":"{a}","name":5})") << false << ""
                                       << "";
        QTest::newRow("no uuid") << QByteArray(R"({"name":"x"})") << false << ""
                                 << "";
        QTest::newRow("uuid null") << QByteArray(R"({"uuid":null,"name":"x"})") << false << ""
                                   << "";
    }
    void parseVMEntry()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, kept);
        QFETCH(QString, status);
        QFETCH(QString, ip);
        const std::optional<ParallelsVM> vm = ::parseVMEntry(QJsonDocument::fromJson(json).object());
        QCOMPARE(vm.has_value(), kept);
        // A refused entry has no fields to compare, which is why its rows leave the status and
        // address columns empty.
        if (!vm)
            return;
        QCOMPARE(vm->id, QString("{a}"));
        QCOMPARE(vm->status, status);
        QCOMPARE(vm->ipAddress, ip);
        // The family comes from the name alone, as the JSON in these rows has no field for it.
        QCOMPARE(vm->operatingSystem, ::osFamily(vm->name));
        // The entry parser leaves the bundle path unset.
        QVERIFY(!vm->bundlePath);
    }

    // What the panel's dot follows: a discovered VM's word read as a state, with the word
    // itself kept for the row's text.
    void statusWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<VMStatus>("state");
        QTest::newRow("running") << "running" << VMStatus::running();
        QTest::newRow("upper case") << "RUNNING" << VMStatus::running();
        // Words are compared without regard to case but are not trimmed, so one leading space is
        // enough to make the word unavailable, with the space kept in its message.
        QTest::newRow("padded is no state") << " running" << VMStatus::unavailable(QStringLiteral(" running"));
        QTest::newRow("stopped") << "Stopped" << VMStatus::stopped();
        QTest::newRow("suspended") << "suspended" << VMStatus::suspended();
        QTest::newRow("paused") << "paused" << VMStatus::suspended();
        QTest::newRow("unknown") << "unknown" << VMStatus::unavailable(QStringLiteral("unknown"));
        QTest::newRow("on its way") << "starting" << VMStatus::unavailable(QStringLiteral("starting"));
    }
    void statusWords()
    {
        QFETCH(QString, word);
        QFETCH(VMStatus, state);
        QCOMPARE(statusForStatusWord(word), state);
        // Lets Qt do the quoting: the word goes into a one-element array, ["running"], and cutting
        // the first and last character leaves "running" with its quotes, ready to be a JSON value.
        const QByteArray json = QByteArray(R"({"uuid":"{a}","name":"x","status":)") +
                                QJsonDocument(QJsonArray{word}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}";
        const std::optional<ParallelsVM> vm = ::parseVMEntry(QJsonDocument::fromJson(json).object());
        QVERIFY(vm);
        // The word keeps its spelling while the state is normalised: "RUNNING" stays as text next
        // to the running state.
        QCOMPARE(vm->status, word);
        QCOMPARE(vm->state, state);
    }

    void outputFailures_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message"); // empty: a parser message
        QTest::newRow("object") << R"({"uuid":"a"})"
                                << "Invalid Parallels VM discovery response.";
        // One element that is not an object fails the whole list, although the element before it
        // is valid.
        QTest::newRow("non-object element") << R"([{"uuid":"a","name":"b"}, 3])"
                                            << "Invalid Parallels VM discovery response.";
        // A bare number counts as a reader failure, not as a response of the wrong shape: a
        // QJsonDocument holds only an array or an object at its top.
        QTest::newRow("scalar") << "42"
                                << "";
        QTest::newRow("garbage after") << "[] x"
                                       << "";
        // Text before the array is not skipped; a warning line makes the output unreadable.
        QTest::newRow("warning before") << "WARNING: something\n[]"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void outputFailures()
    {
        QFETCH(QString, output);
        QFETCH(QString, message);
        const auto parsed = parseDiscoveryOutput(output);
        QVERIFY(!parsed);
        if (message.isEmpty()) {
            QVERIFY(std::holds_alternative<SystemError>(parsed.failure()));
            // Only the fixed start is compared, since the rest depends on what the reader objected
            // to.
            QVERIFY(parsed.errorDescription().startsWith("The VM list from prlctl could not be read as JSON: "));
        } else {
            QCOMPARE(parsed.errorDescription(), message);
        }
    }

    void sortsNaturallyInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        // These locales differ in alphabet and case rules, Turkish with its dotted and dotless i
        // for one; the expected order is the same for them all.
        for (const char *name : {"C", "en_US", "de_DE", "sv_SE", "tr_TR", "ja_JP"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void sortsNaturallyInEveryLocale()
    {
        QFETCH(QString, locale);
        // Set before parsing, because the list is sorted inside parseDiscoveryOutput.
        QLocale::setDefault(QLocale(locale));
        const QString json = R"([{"uuid":"1","name":"vm10"},{"uuid":"2","name":"VM2"},{"uuid":"3","name":"vm1"},
                                 {"uuid":"4","name":"banana"},{"uuid":"5","name":"Apple"},{"uuid":"6","name":"vm02"}])";
        const auto parsed = parseDiscoveryOutput(json);
        QVERIFY(parsed);
        QStringList names;
        for (const ParallelsVM &vm : parsed.value())
            names << vm.name;
        // Runs of digits compare as numbers, so vm10 comes after vm02, and case is ignored, so
        // Apple stands before banana and VM2 between the lower-case names. VM2 and vm02 carry the
        // same number; VM2 is expected first.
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
        // Box, box and BOX are equal without case, so they keep their input order b, a, c. Sorting
        // ties by id would give a, b, c instead.
        QCOMPARE(ids, QStringList({"0", "b", "a", "c"}));
    }

    // What Qt's own reader lets through but strict JSON forbids: the parser's message, at
    // the character where the fault starts.
    void strictJsonOnly_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("reason");
        // Must be chosen so that its first occurrence in the output is the fault itself, because
        // the test derives the expected position from it.
        QTest::addColumn<QString>("at"); // the text the fault starts with
        const QString illegalNumber = QStringLiteral("illegal number");
        const QString illegalValue = QStringLiteral("illegal value");
        const QString badEscape = QStringLiteral("invalid escape sequence");
        QTest::newRow("1.") << R"([{"uuid":"a","name":"b","cpus":1.}])" << illegalNumber << "1.}";
        QTest::newRow(".5") << R"([.5])" << illegalNumber << ".5";
        QTest::newRow("-.5") << R"([{"uuid":"a","name":"b","x":-.5}])" << illegalNumber << "-.5";
        QTest::newRow("1.e5") << R"([{"uuid":"a","name":"b","memory":1.e5}])" << illegalNumber << "1.e5";
        // The tab is a real control character here, since C++ resolves the escape. The rows with a
        // doubled backslash pass the escape itself on to the JSON reader.
        QTest::newRow("raw tab in a string") << "[{\"uuid\":\"a\",\"name\":\"b\tc\"}]" << illegalValue << "\t";
        QTest::newRow("raw U+0001 in a key")
            << "[{\"uuid\":\"a\",\"name\":\"b\",\"\x01\":1}]" << illegalValue << "\x01";
        QTest::newRow("raw newline in a string") << "[{\"uuid\":\"a\",\"name\":\"b\nc\"}]" << illegalValue << "\n";
        QTest::newRow("\\x") << "[{\"uuid\":\"a\",\"name\":\"b\\x41\"}]" << badEscape << "\\x";
        QTest::newRow("\\U") << "[{\"uuid\":\"a\",\"name\":\"\\U0041\"}]" << badEscape << "\\U";
        QTest::newRow("\\'") << "[{\"uuid\":\"a\",\"name\":\"it\\'s\"}]" << badEscape << "\\'";
        QTest::newRow("lone \\ud800") << "[{\"uuid\":\"a\",\"name\":\"x\\ud800\"}]" << badEscape << "\\ud800";
        // A high surrogate needs a low one right after it. The escape that follows is valid by
        // itself, so the fault is placed at the high surrogate and not at the letter.
        QTest::newRow("\\ud800 before a letter")
            << "[{\"uuid\":\"a\",\"name\":\"\\ud800\\u0041\"}]" << badEscape << "\\ud800";
        QTest::newRow("lone \\udc00") << "[{\"uuid\":\"a\",\"name\":\"\\udc00\"}]" << badEscape << "\\udc00";
    }
    void strictJsonOnly()
    {
        QFETCH(QString, output);
        QFETCH(QString, reason);
        QFETCH(QString, at);
        const auto parsed = parseDiscoveryOutput(output);
        QVERIFY(!parsed);
        QVERIFY(std::holds_alternative<SystemError>(parsed.failure()));
        // Positions count from 1: in [.5] the fault is at index 1, so the message has to say
        // character 2.
        QCOMPARE(parsed.errorDescription(),
                 QStringLiteral("The VM list from prlctl could not be read as JSON: %1 at character %2.")
                     .arg(reason)
                     .arg(output.indexOf(at) + 1));
    }

    // The strict reader still takes every valid form: escapes of every kind, a surrogate
    // pair, numbers with fraction and exponent, white space, a leading byte order mark.
    void strictJsonStillTakesValidForms()
    {
        // Starts with a real byte order mark, while the doubled backslashes leave the escapes for
        // the JSON reader to resolve. The key "n" is there for its number forms and literals; an
        // entry with such an extra key is still accepted.
        const QString output =
            QStringLiteral("\uFEFF [ {\"uuid\":\"{a}\", \"name\":\"\\ud83d\\ude00 \\/ \\u00e9\\t\\\"\","
                           "\"n\":[-0.5e+3, 1E-2, 0, 12.25, true, false, null, {}]}\r\n]\n");
        const auto parsed = parseDiscoveryOutput(output);
        QVERIFY2(parsed, qPrintable(parsed ? QString() : parsed.errorDescription()));
        QCOMPARE(parsed.value().size(), 1);
        // The two surrogate escapes join into the single code point U+1F600, and the escaped
        // slash, letter, tab and quote come out as plain characters.
        QCOMPARE(parsed.value().first().name, QString::fromUtf8("\U0001F600 / \u00e9\t\""));
    }

    // An empty array is a success with no VMs, unlike the empty output that outputFailures expects
    // to fail.
    void emptyArrayIsValid() { QVERIFY(parseDiscoveryOutput("[]\n") && parseDiscoveryOutput("[]").value().isEmpty()); }

    void canonicalEquality()
    {
        // The same word written two ways: é as one code point, and e followed by the combining
        // accent U+0301. Comparing the strings with == would find them different.
        const QString composed = QString::fromUtf8("Caf\u00e9");
        const QString decomposed = QString::fromUtf8("Cafe\u0301");
        QVERIFY(unicodeTextEqual(composed, decomposed));
        // Only canonical forms are made equal; a difference in letter case still counts.
        QVERIFY(!unicodeTextEqual(composed, QString::fromUtf8("caf\u00e9")));
        QVERIFY(!unicodeTextEqual("a", "b"));
    }
};

// No window is needed, so a QCoreApplication is enough here too.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
