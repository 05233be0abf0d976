// SPDX-License-Identifier: MIT
#include "ui/EditorFields.h"

#include <QLocale>
#include <QTest>

#include <limits>

using OptionalPort = std::optional<qint64>;
Q_DECLARE_METATYPE(OptionalPort)

class TestEditorFields : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sshPortText_data();
    void sshPortText();
    void parseSSHPortText_data();
    void parseSSHPortText();
    void sshPortFollowsDefaultLocale();
    void sshPortAfterEdit_data();
    void sshPortAfterEdit();
    void mailpitPortText_data();
    void mailpitPortText();
    void parseMailpitPortText_data();
    void parseMailpitPortText();
    void mailpitRoundTrip_data();
    void mailpitRoundTrip();
    void canSaveServer_data();
    void canSaveServer();
    void cleanup() { QLocale::setDefault(QLocale::system()); }
};

void TestEditorFields::sshPortText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("text");

    QTest::newRow("C 22") << "C" << qint64(22) << "22";
    QTest::newRow("C 65535 has no grouping") << "C" << qint64(65535) << "65535";
    QTest::newRow("en_US 22") << "en_US" << qint64(22) << "22";
    QTest::newRow("en_US 2222 grouped") << "en_US" << qint64(2222) << "2,222";
    QTest::newRow("en_US 65536 grouped") << "en_US" << qint64(65536) << "65,536";
    QTest::newRow("de_DE 2222 grouped") << "de_DE" << qint64(2222) << "2.222";
    QTest::newRow("de_DE negative") << "de_DE" << qint64(-1) << "-1";
    QTest::newRow("de_DE zero") << "de_DE" << qint64(0) << "0";
}

void TestEditorFields::sshPortText()
{
    QFETCH(QString, locale);
    QFETCH(qint64, port);
    QFETCH(QString, text);
    QCOMPARE(::sshPortText(port, QLocale(locale)), text);
}

void TestEditorFields::parseSSHPortText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalPort>("port");

    QTest::newRow("en_US plain") << "en_US"
                                 << "2222" << OptionalPort(2222);
    QTest::newRow("en_US grouped") << "en_US"
                                   << "2,222" << OptionalPort(2222);
    QTest::newRow("en_US other locale's grouping") << "en_US"
                                                   << "2.222" << OptionalPort();
    QTest::newRow("de_DE grouped") << "de_DE"
                                   << "65.535" << OptionalPort(65535);
    QTest::newRow("de_DE comma is a decimal point") << "de_DE"
                                                    << "65,535" << OptionalPort();
    QTest::newRow("C plain") << "C"
                             << "22" << OptionalPort(22);
    QTest::newRow("negative") << "en_US"
                              << "-5" << OptionalPort(-5);
    QTest::newRow("zero") << "en_US"
                          << "0" << OptionalPort(0);
    QTest::newRow("beyond 16 bits") << "en_US"
                                    << "70000" << OptionalPort(70000);
    QTest::newRow("empty") << "en_US"
                           << "" << OptionalPort();
    QTest::newRow("letters") << "en_US"
                             << "ssh" << OptionalPort();
    QTest::newRow("digits then letter") << "en_US"
                                        << "22a" << OptionalPort();
    QTest::newRow("fraction") << "en_US"
                              << "22.5" << OptionalPort();
    QTest::newRow("beyond 64 bits") << "C"
                                    << "99999999999999999999" << OptionalPort();
}

void TestEditorFields::parseSSHPortText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(OptionalPort, port);
    QCOMPARE(::parseSSHPortText(text, QLocale(locale)), port);
}

// Without an explicit locale the field uses the current default, which the user's
// settings (or a test) decide.
void TestEditorFields::sshPortFollowsDefaultLocale()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QCOMPARE(::sshPortText(2222), QStringLiteral("2.222"));
    QCOMPARE(::parseSSHPortText(QStringLiteral("2.222")), OptionalPort(2222));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QCOMPARE(::sshPortText(2222), QStringLiteral("2,222"));
    QCOMPARE(::parseSSHPortText(QStringLiteral("2,222")), OptionalPort(2222));
}

void TestEditorFields::sshPortAfterEdit_data()
{
    QTest::addColumn<qint64>("current");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("port");

    QTest::newRow("parsed replaces") << qint64(22) << "2222" << qint64(2222);
    QTest::newRow("grouped replaces") << qint64(22) << "2,222" << qint64(2222);
    QTest::newRow("empty keeps") << qint64(22) << "" << qint64(22);
    QTest::newRow("garbage keeps") << qint64(2222) << "22x" << qint64(2222);
    QTest::newRow("out of range is still taken") << qint64(22) << "65536" << qint64(65536);
}

void TestEditorFields::sshPortAfterEdit()
{
    QFETCH(qint64, current);
    QFETCH(QString, text);
    QFETCH(qint64, port);
    QCOMPARE(::sshPortAfterEdit(current, text, QLocale(QStringLiteral("en_US"))), port);
}

void TestEditorFields::mailpitPortText_data()
{
    QTest::addColumn<OptionalPort>("port");
    QTest::addColumn<QString>("text");

    QTest::newRow("absent") << OptionalPort() << "";
    QTest::newRow("8025") << OptionalPort(8025) << "8025";
    QTest::newRow("no grouping") << OptionalPort(18025) << "18025";
    QTest::newRow("negative") << OptionalPort(-1) << "-1";
    QTest::newRow("zero") << OptionalPort(0) << "0";
}

void TestEditorFields::mailpitPortText()
{
    QFETCH(OptionalPort, port);
    QFETCH(QString, text);
    // Plain digits in every locale.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QCOMPARE(::mailpitPortText(port), text);
}

void TestEditorFields::parseMailpitPortText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalPort>("port");

    QTest::newRow("digits") << "8025" << OptionalPort(8025);
    QTest::newRow("plus sign") << "+8025" << OptionalPort(8025);
    QTest::newRow("minus one") << "-1" << OptionalPort(-1);
    QTest::newRow("zero") << "0" << OptionalPort(0);
    QTest::newRow("leading zeros") << "008025" << OptionalPort(8025);
    QTest::newRow("above 65535") << "70000" << OptionalPort(70000);
    QTest::newRow("int64 max") << "9223372036854775807" << OptionalPort(std::numeric_limits<qint64>::max());
    QTest::newRow("int64 min") << "-9223372036854775808" << OptionalPort(std::numeric_limits<qint64>::min());
    QTest::newRow("int64 max + 1") << "9223372036854775808" << OptionalPort();
    QTest::newRow("int64 min - 1") << "-9223372036854775809" << OptionalPort();
    QTest::newRow("25 digits") << "1234567890123456789012345" << OptionalPort();
    QTest::newRow("empty") << "" << OptionalPort();
    QTest::newRow("lone minus") << "-" << OptionalPort();
    QTest::newRow("lone plus") << "+" << OptionalPort();
    QTest::newRow("two signs") << "+-1" << OptionalPort();
    QTest::newRow("digits then letter") << "8025a" << OptionalPort();
    QTest::newRow("leading space") << " 8025" << OptionalPort();
    QTest::newRow("trailing space") << "8025 " << OptionalPort();
    QTest::newRow("space after sign") << "- 1" << OptionalPort();
    QTest::newRow("grouped") << "8,025" << OptionalPort();
    QTest::newRow("hex prefix") << "0x1F" << OptionalPort();
    QTest::newRow("fraction") << "80.25" << OptionalPort();
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0668\u0660\u0662\u0665") << OptionalPort();
    QTest::newRow("fullwidth digits") << QStringLiteral("\uff18\uff10\uff12\uff15") << OptionalPort();
}

void TestEditorFields::parseMailpitPortText()
{
    QFETCH(QString, text);
    QFETCH(OptionalPort, port);
    QCOMPARE(::parseMailpitPortText(text), port);
}

void TestEditorFields::mailpitRoundTrip_data()
{
    QTest::addColumn<OptionalPort>("port");
    QTest::newRow("absent") << OptionalPort();
    QTest::newRow("8025") << OptionalPort(8025);
    QTest::newRow("negative") << OptionalPort(-42);
    QTest::newRow("max") << OptionalPort(std::numeric_limits<qint64>::max());
    QTest::newRow("min") << OptionalPort(std::numeric_limits<qint64>::min());
}

// What the field shows for a stored port reads back as that same port.
void TestEditorFields::mailpitRoundTrip()
{
    QFETCH(OptionalPort, port);
    QCOMPARE(::parseMailpitPortText(::mailpitPortText(port)), port);
}

void TestEditorFields::canSaveServer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("vmName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sshUser");
    QTest::addColumn<qint64>("sshPort");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<OptionalPort>("mailpit");
    QTest::addColumn<bool>("enabled");

    const QString n = QStringLiteral("Web");
    const QString v = QStringLiteral("web-vm");
    const QString h = QStringLiteral("10.0.0.2");
    const QString u = QStringLiteral("sysadmin");
    QTest::newRow("complete") << n << v << h << u << qint64(22) << QString() << OptionalPort() << true;
    QTest::newRow("empty name") << "" << v << h << u << qint64(22) << QString() << OptionalPort() << false;
    QTest::newRow("empty vm name") << n << "" << h << u << qint64(22) << QString() << OptionalPort() << false;
    QTest::newRow("empty host") << n << v << "" << u << qint64(22) << QString() << OptionalPort() << false;
    QTest::newRow("empty user") << n << v << h << "" << qint64(22) << QString() << OptionalPort() << false;
    QTest::newRow("new record") << "New Server"
                                << ""
                                << "" << u << qint64(22) << QString() << OptionalPort() << false;
    QTest::newRow("port 0") << n << v << h << u << qint64(0) << QString() << OptionalPort() << false;
    QTest::newRow("port -1") << n << v << h << u << qint64(-1) << QString() << OptionalPort() << false;
    QTest::newRow("port 65536") << n << v << h << u << qint64(65536) << QString() << OptionalPort() << false;
    QTest::newRow("port int64 min") << n << v << h << u << std::numeric_limits<qint64>::min() << QString()
                                    << OptionalPort() << false;
    QTest::newRow("port 1") << n << v << h << u << qint64(1) << QString() << OptionalPort() << true;
    QTest::newRow("port 65535") << n << v << h << u << qint64(65535) << QString() << OptionalPort() << true;
    QTest::newRow("name of one space") << " " << v << h << u << qint64(22) << QString() << OptionalPort() << true;
    QTest::newRow("all spaces") << " "
                                << " "
                                << " "
                                << " " << qint64(22) << QString() << OptionalPort() << true;
    QTest::newRow("identity and mailpit never matter")
        << n << v << h << u << qint64(22) << QStringLiteral("   ") << OptionalPort(-5) << true;
    QTest::newRow("mailpit out of range") << n << v << h << u << qint64(22) << QString() << OptionalPort(70000) << true;
}

void TestEditorFields::canSaveServer()
{
    QFETCH(QString, name);
    QFETCH(QString, vmName);
    QFETCH(QString, host);
    QFETCH(QString, sshUser);
    QFETCH(qint64, sshPort);
    QFETCH(QString, identity);
    QFETCH(OptionalPort, mailpit);
    QFETCH(bool, enabled);
    const ServerDefinition server(name, vmName, QStringLiteral("vm-uuid"), host, sshUser, sshPort, identity, mailpit);
    QCOMPARE(::canSaveServer(server), enabled);
}

QTEST_GUILESS_MAIN(TestEditorFields)
#include "tst_editorfields.moc"
