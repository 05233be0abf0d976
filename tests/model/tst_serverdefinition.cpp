// SPDX-License-Identifier: MIT
#include "model/ServerDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>

#include <limits>
#include <unordered_set>

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
constexpr const char *kIdText = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

ServerDefinition fullServer()
{
    return ServerDefinition(kId, QStringLiteral("Web"), QStringLiteral("Web VM"), QStringLiteral("{abc-123}"),
                            QStringLiteral("10.0.0.5"), QStringLiteral("dev"), 2222,
                            QStringLiteral("~/.ssh/id_ed25519"), qint64(8025));
}

// One stored element with the members of fullServer(), in field order, as raw JSON text.
// Each change replaces the value of a key (a null QByteArray removes the key) or, for a
// key not among the nine, appends it.
using Changes = QList<QPair<QByteArray, QByteArray>>;

QByteArray element(const Changes &changes = {})
{
    QList<QPair<QByteArray, QByteArray>> members = {
        {"id", QByteArray("\"") + kIdText + "\""},
        {"name", "\"Web\""},
        {"vmName", "\"Web VM\""},
        {"vmUUID", "\"{abc-123}\""},
        {"host", "\"10.0.0.5\""},
        {"sshUser", "\"dev\""},
        {"sshPort", "2222"},
        {"sshIdentityFile", "\"~/.ssh/id_ed25519\""},
        {"mailpitPort", "8025"},
    };
    for (const auto &change : changes) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto &m) { return m.first == change.first; });
        if (it == members.end())
            members.append(change);
        else
            it->second = change.second;
    }
    QByteArray out = "{";
    bool first = true;
    for (const auto &member : members) {
        if (member.second.isNull())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"' + member.first + "\":" + member.second;
    }
    return out + '}';
}

QByteArray list(const QByteArray &element) { return '[' + element + ']'; }

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

} // namespace

// Failure messages show a record in its stored form.
char *toString(const ServerDefinition &server) { return qstrdup(encodeServers({server}).constData()); }

class TestServerDefinition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void constructionGivesFreshRandomIds();
    void defaultServerIsStableWithinARun();
    void uuidTextIsUpperCase();

    void equalityCoversEveryField_data();
    void equalityCoversEveryField();
    void usableInHashContainers();

    void encodeExactBytes_data();
    void encodeExactBytes();
    void encodeOutputIsValidJson();

    void decodeReadable_data();
    void decodeReadable();
    void decodeUnreadable_data();
    void decodeUnreadable();
    void portLiterals_data();
    void portLiterals();
    void lowerCaseIdWritesBackUpperCase();
    void duplicateIdsAreKept();
    void roundTrip_data();
    void roundTrip();
    void decoderIsNoLaxerThanQtOnMutatedInput();
};

void TestServerDefinition::constructionGivesFreshRandomIds()
{
    const ServerDefinition a;
    const ServerDefinition b(QStringLiteral("n"), QStringLiteral("vm"), std::nullopt, QStringLiteral("h"),
                             QStringLiteral("u"), 22, QString(), std::nullopt);
    const ServerDefinition c(QStringLiteral("n"), QStringLiteral("vm"), std::nullopt, QStringLiteral("h"),
                             QStringLiteral("u"), 22, QString(), std::nullopt);
    for (const auto *s : {&a, &b, &c}) {
        QVERIFY(!s->id.isNull());
        QCOMPARE(s->id.version(), QUuid::Random);
    }
    QVERIFY(a.id != b.id);
    QVERIFY(b.id != c.id);
    QVERIFY(b != c); // equal in every field but id
}

void TestServerDefinition::defaultServerIsStableWithinARun()
{
    const ServerDefinition first = defaultServer();
    QCOMPARE(first.name, QStringLiteral("Vireo"));
    QCOMPARE(first.vmName, QStringLiteral("Ubuntu Linux Server"));
    QVERIFY(!first.vmUUID);
    QCOMPARE(first.host, QStringLiteral("10.211.55.3"));
    QCOMPARE(first.sshUser, QStringLiteral("sysadmin"));
    QCOMPARE(first.sshPort, qint64(22));
    QCOMPARE(first.sshIdentityFile, QString());
    QCOMPARE(first.mailpitPort, std::optional<qint64>(8025));
    QCOMPARE(first.id.version(), QUuid::Random);
    QCOMPARE(defaultServer(), first);
}

void TestServerDefinition::uuidTextIsUpperCase()
{
    QCOMPARE(uuidText(kId), QString::fromLatin1(kIdText));
    QCOMPARE(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
}

void TestServerDefinition::equalityCoversEveryField_data()
{
    QTest::addColumn<int>("field");
    const char *names[] = {"id",
                           "name",
                           "vmName",
                           "vmUUID",
                           "host",
                           "sshUser",
                           "sshPort",
                           "sshIdentityFile",
                           "mailpitPort",
                           "vmUUID absent vs empty",
                           "mailpitPort absent vs 0"};
    for (int i = 0; i < int(std::size(names)); ++i)
        QTest::newRow(names[i]) << i;
}

void TestServerDefinition::equalityCoversEveryField()
{
    QFETCH(int, field);
    const ServerDefinition base = fullServer();
    ServerDefinition changed = base;
    ServerDefinition other = base;
    switch (field) {
    case 0:
        changed.id = QUuid::createUuid();
        break;
    case 1:
        changed.name += 'x';
        break;
    case 2:
        changed.vmName += 'x';
        break;
    case 3:
        changed.vmUUID = QStringLiteral("other");
        break;
    case 4:
        changed.host += 'x';
        break;
    case 5:
        changed.sshUser += 'x';
        break;
    case 6:
        changed.sshPort += 1;
        break;
    case 7:
        changed.sshIdentityFile += 'x';
        break;
    case 8:
        changed.mailpitPort = 8026;
        break;
    case 9:
        changed.vmUUID = QString();
        other.vmUUID.reset();
        break;
    case 10:
        changed.mailpitPort = 0;
        other.mailpitPort.reset();
        break;
    }
    QVERIFY(changed != other);
    QVERIFY(!(changed == other));
    ServerDefinition copy = changed;
    QVERIFY(copy == changed);
    QCOMPARE(qHash(copy), qHash(changed));
    QCOMPARE(qHash(copy, 17), qHash(changed, 17));
    QCOMPARE(std::hash<ServerDefinition>()(copy), std::hash<ServerDefinition>()(changed));
}

void TestServerDefinition::usableInHashContainers()
{
    const ServerDefinition a = fullServer();
    ServerDefinition b = a;
    b.id = QUuid::createUuid();
    ServerDefinition aCopy = a;

    std::unordered_set<ServerDefinition> stdSet{a, b, aCopy};
    QCOMPARE(stdSet.size(), size_t(2));
    QVERIFY(stdSet.count(aCopy));

    QSet<ServerDefinition> qset{a, b, aCopy};
    QCOMPARE(qset.size(), 2);
    QVERIFY(qset.contains(aCopy));

    QHash<ServerDefinition, int> hash;
    hash.insert(a, 1);
    hash.insert(aCopy, 2);
    QCOMPARE(hash.size(), 1);
    QCOMPARE(hash.value(a), 2);
}

void TestServerDefinition::encodeExactBytes_data()
{
    QTest::addColumn<QList<ServerDefinition>>("servers");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty list") << QList<ServerDefinition>{} << QByteArray("[]");

    QTest::newRow("all fields, field order")
        << QList<ServerDefinition>{fullServer()}
        << QByteArray(R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"Web","vmName":"Web VM",)"
                      R"("vmUUID":"{abc-123}","host":"10.0.0.5","sshUser":"dev","sshPort":2222,)"
                      R"("sshIdentityFile":"~/.ssh/id_ed25519","mailpitPort":8025}])");

    ServerDefinition bare = fullServer();
    bare.vmUUID.reset();
    bare.mailpitPort.reset();
    bare.sshIdentityFile.clear();
    bare.sshPort = -9223372036854775807LL - 1;
    QTest::newRow("absent optionals left out, empty identity kept")
        << QList<ServerDefinition>{bare}
        << QByteArray(R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"Web","vmName":"Web VM",)"
                      R"("host":"10.0.0.5","sshUser":"dev","sshPort":-9223372036854775808,"sshIdentityFile":""}])");

    ServerDefinition escapes = bare;
    escapes.name = QStringLiteral("q\"b\\n\nt\tr\rf\fb\b\x01\x1f\x7f/");
    escapes.host = QString::fromUtf8("\xc3\x9c \xe2\x80\xa6 \xf0\x9f\x98\x80");
    escapes.sshUser = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00);
    escapes.vmName = QString(QChar(0));
    QTest::newRow("string escaping")
        << QList<ServerDefinition>{escapes}
        << QByteArray(R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"q\"b\\n\nt\tr\rf\fb\b\u0001\u001f)"
                      "\x7f"
                      R"(/","vmName":"\u0000","host":")"
                      "\xc3\x9c \xe2\x80\xa6 \xf0\x9f\x98\x80"
                      R"(","sshUser":")"
                      "\xef\xbf\xbdx\xef\xbf\xbd"
                      R"(","sshPort":-9223372036854775808,"sshIdentityFile":""}])");

    ServerDefinition second = fullServer();
    second.id = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
    second.vmUUID.reset();
    second.mailpitPort = -1;
    QTest::newRow("two servers in order")
        << QList<ServerDefinition>{fullServer(), second}
        << QByteArray(R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"Web","vmName":"Web VM",)"
                      R"("vmUUID":"{abc-123}","host":"10.0.0.5","sshUser":"dev","sshPort":2222,)"
                      R"("sshIdentityFile":"~/.ssh/id_ed25519","mailpitPort":8025},)"
                      R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","name":"Web","vmName":"Web VM",)"
                      R"("host":"10.0.0.5","sshUser":"dev","sshPort":2222,)"
                      R"("sshIdentityFile":"~/.ssh/id_ed25519","mailpitPort":-1}])");
}

void TestServerDefinition::encodeExactBytes()
{
    QFETCH(QList<ServerDefinition>, servers);
    QFETCH(QByteArray, expected);
    QCOMPARE(encodeServers(servers), expected);
}

void TestServerDefinition::encodeOutputIsValidJson()
{
    // Cross-check the hand-written writer with Qt's own parser on awkward text.
    ServerDefinition server = fullServer();
    QString awkward;
    for (char32_t c : {0x0, 0x1, 0x1f, 0x22, 0x2f, 0x5c, 0x7f, 0x80, 0xff, 0x2028, 0xfeff, 0xffff, 0x10000, 0x10ffff})
        awkward += QString::fromUcs4(&c, 1);
    server.name = awkward;
    server.sshIdentityFile = awkward;
    const QByteArray bytes = encodeServers({server});
    QVERIFY(isValidUtf8(bytes));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject object = doc.array().at(0).toObject();
    QCOMPARE(object.value(QStringLiteral("name")).toString(), awkward);
    QCOMPARE(object.value(QStringLiteral("sshIdentityFile")).toString(), awkward);
    QCOMPARE(object.size(), 9);
}

void TestServerDefinition::decodeReadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<ServerDefinition>>("expected");

    const ServerDefinition full = fullServer();
    ServerDefinition bare = full;
    bare.vmUUID.reset();
    bare.mailpitPort.reset();

    QTest::newRow("empty array") << QByteArray("[]") << QList<ServerDefinition>{};
    QTest::newRow("empty array with white space") << QByteArray(" \t\r\n[ \n] \n") << QList<ServerDefinition>{};
    QTest::newRow("all fields") << list(element()) << QList<ServerDefinition>{full};
    QTest::newRow("optionals missing") << list(element({{"vmUUID", {}}, {"mailpitPort", {}}}))
                                       << QList<ServerDefinition>{bare};
    QTest::newRow("optionals null") << list(element({{"vmUUID", "null"}, {"mailpitPort", "null"}}))
                                    << QList<ServerDefinition>{bare};
    QTest::newRow("lower-case id") << list(element({{"id", "\"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9\""}}))
                                   << QList<ServerDefinition>{full};
    QTest::newRow("mixed-case id") << list(element({{"id", "\"0f1E2d3C-4b5A-4978-8695-A4b3c2D1e0F9\""}}))
                                   << QList<ServerDefinition>{full};
    QTest::newRow("unknown keys ignored")
        << list(element({{"future", "{\"a\":[1,2,{\"b\":null}],\"c\":\"\\u00e9\"}"}, {"flag", "true"}, {"n", "1.5e3"}}))
        << QList<ServerDefinition>{full};
    QTest::newRow("escaped slash") << list(element({{"sshIdentityFile", "\"~\\/.ssh\\/id_ed25519\""}}))
                                   << QList<ServerDefinition>{full};

    ServerDefinition unicode = full;
    unicode.name = QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80\n\"\\") + QChar(0);
    QTest::newRow("unicode escapes and surrogate pair")
        << list(element({{"name", "\"\\u00E9\\ud83d\\ude00\\n\\\"\\\\\\u0000\""}})) << QList<ServerDefinition>{unicode};
    QTest::newRow("raw UTF-8") << list(element({{"name", "\"\xc3\xa9\xf0\x9f\x98\x80\\n\\\"\\\\\\u0000\""}}))
                               << QList<ServerDefinition>{unicode};

    // Key order carries no meaning.
    QByteArray reversed = R"({"mailpitPort":8025,"sshIdentityFile":"~/.ssh/id_ed25519","sshPort":2222,)"
                          R"("sshUser":"dev","host":"10.0.0.5","vmUUID":"{abc-123}","vmName":"Web VM",)"
                          R"("name":"Web","id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"})";
    QTest::newRow("keys in another order") << list(reversed) << QList<ServerDefinition>{full};
    QTest::newRow("white space everywhere")
        << QByteArray(" [ ") + element().replace(",", " ,\n ").replace(":", "\t: ") + " ] "
        << QList<ServerDefinition>{full};

    ServerDefinition emptyStrings(kId, {}, {}, QString(), {}, {}, 0, {}, qint64(0));
    QTest::newRow("empty strings and zero ports") << list(element({{"name", "\"\""},
                                                                   {"vmName", "\"\""},
                                                                   {"vmUUID", "\"\""},
                                                                   {"host", "\"\""},
                                                                   {"sshUser", "\"\""},
                                                                   {"sshPort", "0"},
                                                                   {"sshIdentityFile", "\"\""},
                                                                   {"mailpitPort", "-0"}}))
                                                  << QList<ServerDefinition>{emptyStrings};

    ServerDefinition nilId = full;
    nilId.id = QUuid();
    QTest::newRow("nil id") << list(element({{"id", "\"00000000-0000-0000-0000-000000000000\""}}))
                            << QList<ServerDefinition>{nilId};

    QTest::newRow("duplicate key: last wins")
        << list(element({{"name", "\"First\",\"name\":\"Web\""}})) << QList<ServerDefinition>{full};
    QTest::newRow("nesting within the limit")
        << list(element({{"deep", QByteArray(200, '[') + QByteArray(200, ']')}})) << QList<ServerDefinition>{full};
}

void TestServerDefinition::decodeReadable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<ServerDefinition>, expected);
    const auto decoded = decodeServers(bytes);
    QVERIFY2(decoded.has_value(), bytes.constData());
    QCOMPARE(*decoded, expected);
}

void TestServerDefinition::decodeUnreadable_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty bytes") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("garbage");
    QTest::newRow("top-level object") << element();
    QTest::newRow("top-level string") << QByteArray("\"[]\"");
    QTest::newRow("top-level number") << QByteArray("1");
    QTest::newRow("top-level null") << QByteArray("null");
    QTest::newRow("trailing garbage") << QByteArray("[] x");
    QTest::newRow("two documents") << QByteArray("[][]");
    QTest::newRow("unterminated") << QByteArray("[") + element();
    QTest::newRow("trailing comma") << QByteArray("[") + element() + ",]";
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[]");
    QTest::newRow("NUL after array") << QByteArray("[]\0", 3);
    QTest::newRow("element is a number") << QByteArray("[1]");
    QTest::newRow("element is null") << QByteArray("[null]");
    QTest::newRow("element is an array") << list(QByteArray("[") + element() + "]");
    QTest::newRow("empty object") << QByteArray("[{}]");
    QTest::newRow("one bad element among good ones")
        << QByteArray("[") + element() + "," + element({{"sshPort", "\"22\""}}) + "," + element() + "]";

    for (const char *key : {"id", "name", "vmName", "host", "sshUser", "sshPort", "sshIdentityFile"}) {
        QTest::addRow("missing %s", key) << list(element({{key, {}}}));
        QTest::addRow("null %s", key) << list(element({{key, "null"}}));
        QTest::addRow("%s as array", key) << list(element({{key, "[]"}}));
        QTest::addRow("%s as object", key) << list(element({{key, "{}"}}));
        QTest::addRow("%s as bool", key) << list(element({{key, "false"}}));
    }
    for (const char *key : {"id", "name", "vmName", "host", "sshUser", "sshIdentityFile", "vmUUID"})
        QTest::addRow("%s as number", key) << list(element({{key, "1"}}));
    QTest::newRow("vmUUID as bool") << list(element({{"vmUUID", "true"}}));
    QTest::newRow("vmUUID as array") << list(element({{"vmUUID", "[]"}}));
    QTest::newRow("mailpitPort as string") << list(element({{"mailpitPort", "\"8025\""}}));
    QTest::newRow("mailpitPort as bool") << list(element({{"mailpitPort", "true"}}));
    QTest::newRow("mailpitPort not whole") << list(element({{"mailpitPort", "8025.5"}}));
    QTest::newRow("duplicate key: last is bad") << list(element({{"name", "\"Web\",\"name\":1"}}));

    const char *badIds[] = {
        "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}", "urn:uuid:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
        "0F1E2D3C4B5A49788695A4B3C2D1E0F9",       "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
        "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F90",  "0F1E2D3C4-B5A-4978-8695-A4B3C2D1E0F9",
        "0F1E2D3G-4B5A-4978-8695-A4B3C2D1E0F9",   " 0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
        "0F1E2D3C_4B5A_4978_8695_A4B3C2D1E0F9",   "",
    };
    for (const char *id : badIds)
        QTest::addRow("id \"%s\"", id) << list(element({{"id", QByteArray("\"") + id + "\""}}));
    QTest::newRow("id with full-width digit") << list(element({{"id", "\"\xef\xbc\x90"
                                                                      "F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F\""}}));

    QTest::newRow("raw control character") << list(element({{"name", "\"a\tb\""}}));
    QTest::newRow("invalid escape") << list(element({{"name", "\"\\x41\""}}));
    QTest::newRow("short unicode escape") << list(element({{"name", "\"\\u12\""}}));
    QTest::newRow("lone high surrogate") << list(element({{"name", "\"\\ud800\""}}));
    QTest::newRow("lone low surrogate") << list(element({{"name", "\"\\udc00\""}}));
    QTest::newRow("high surrogate then letter") << list(element({{"name", "\"\\ud800\\u0041\""}}));
    QTest::newRow("invalid UTF-8 byte") << list(element({{"name", "\"\xff\""}}));
    QTest::newRow("overlong UTF-8") << list(element({{"name", "\"\xc0\xaf\""}}));
    QTest::newRow("UTF-8 surrogate") << list(element({{"name", "\"\xed\xa0\x80\""}}));
    QTest::newRow("UTF-8 above U+10FFFF") << list(element({{"name", "\"\xf4\x90\x80\x80\""}}));
    QTest::newRow("truncated UTF-8") << list(element({{"name", "\"\xe2\x80\""}}));
    QTest::newRow("invalid UTF-8 in ignored key") << list(element({{"x", "\"\xff\""}}));
    QTest::newRow("single quotes") << list(element({{"name", "'Web'"}}));
    QTest::newRow("unquoted key") << QByteArray("[{id:1}]");
    QTest::newRow("missing colon") << QByteArray("[{\"id\" 1}]");
    QTest::newRow("bad literal in ignored key") << list(element({{"x", "tru"}}));
    QTest::newRow("NaN") << list(element({{"x", "NaN"}}));
    QTest::newRow("too deep") << list(element({{"deep", QByteArray(300, '[') + QByteArray(300, ']')}}));
}

void TestServerDefinition::decodeUnreadable()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeServers(bytes));
}

void TestServerDefinition::portLiterals_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("value");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("22") << QByteArray("22") << true << qint64(22);
    QTest::newRow("22.0") << QByteArray("22.0") << true << qint64(22);
    QTest::newRow("2.2e1") << QByteArray("2.2e1") << true << qint64(22);
    QTest::newRow("220E-1") << QByteArray("220E-1") << true << qint64(22);
    QTest::newRow("2200e-2") << QByteArray("2200e-2") << true << qint64(22);
    QTest::newRow("0.022e+3") << QByteArray("0.022e+3") << true << qint64(22);
    QTest::newRow("-22") << QByteArray("-22") << true << qint64(-22);
    QTest::newRow("0") << QByteArray("0") << true << qint64(0);
    QTest::newRow("-0.0") << QByteArray("-0.0") << true << qint64(0);
    QTest::newRow("0e999999999999999999") << QByteArray("0e999999999999999999") << true << qint64(0);
    QTest::newRow("2^63-1") << QByteArray("9223372036854775807") << true << max;
    QTest::newRow("2^63-1 as decimal") << QByteArray("9223372036854775807.000") << true << max;
    QTest::newRow("2^63-1 as exponent") << QByteArray("9.223372036854775807e18") << true << max;
    QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << true << min;
    QTest::newRow("-2^63 as exponent") << QByteArray("-9.223372036854775808E+18") << true << min;
    QTest::newRow("1e18") << QByteArray("1e18") << true << qint64(1'000'000'000'000'000'000);

    QTest::newRow("22.5") << QByteArray("22.5") << false << qint64(0);
    QTest::newRow("22.0000000000000000001") << QByteArray("22.0000000000000000001") << false << qint64(0);
    QTest::newRow("string \"22\"") << QByteArray("\"22\"") << false << qint64(0);
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("2^63 as exponent") << QByteArray("9.223372036854775808e18") << false << qint64(0);
    QTest::newRow("-2^63-1") << QByteArray("-9223372036854775809") << false << qint64(0);
    QTest::newRow("1e19") << QByteArray("1e19") << false << qint64(0);
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << false << qint64(0);
    QTest::newRow("1e400") << QByteArray("1e400") << false << qint64(0);
    QTest::newRow("1e-400") << QByteArray("1e-400") << false << qint64(0);
    QTest::newRow("1e999999999999999999999") << QByteArray("1e999999999999999999999") << false << qint64(0);
    QTest::newRow("leading zero") << QByteArray("022") << false << qint64(0);
    QTest::newRow("plus sign") << QByteArray("+22") << false << qint64(0);
    QTest::newRow("trailing dot") << QByteArray("22.") << false << qint64(0);
    QTest::newRow("leading dot") << QByteArray(".5") << false << qint64(0);
    QTest::newRow("bare exponent") << QByteArray("22e") << false << qint64(0);
    QTest::newRow("hex") << QByteArray("0x16") << false << qint64(0);
    QTest::newRow("Infinity") << QByteArray("Infinity") << false << qint64(0);
    QTest::newRow("minus only") << QByteArray("-") << false << qint64(0);
    QTest::newRow("true") << QByteArray("true") << false << qint64(0);
}

void TestServerDefinition::portLiterals()
{
    QFETCH(QByteArray, literal);
    QFETCH(bool, readable);
    QFETCH(qint64, value);

    const auto asSshPort = decodeServers(list(element({{"sshPort", literal}})));
    const auto asMailpitPort = decodeServers(list(element({{"mailpitPort", literal}})));
    QCOMPARE(asSshPort.has_value(), readable);
    QCOMPARE(asMailpitPort.has_value(), readable);
    if (readable) {
        QCOMPARE(asSshPort->at(0).sshPort, value);
        QCOMPARE(asMailpitPort->at(0).mailpitPort, std::optional<qint64>(value));
        // Written back in the plain integer form.
        QVERIFY(encodeServers(*asSshPort).contains("\"sshPort\":" + QByteArray::number(value) + ","));
    }
}

void TestServerDefinition::lowerCaseIdWritesBackUpperCase()
{
    const QByteArray stored = list(element({{"id", "\"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9\""}}));
    const auto decoded = decodeServers(stored);
    QVERIFY(decoded);
    QCOMPARE(decoded->at(0).id, kId);
    QCOMPARE(encodeServers(*decoded), list(element()));
}

void TestServerDefinition::duplicateIdsAreKept()
{
    ServerDefinition other = fullServer();
    other.name = QStringLiteral("Other");
    const QByteArray stored = '[' + element() + ',' + element({{"name", "\"Other\""}}) + ']';
    const auto decoded = decodeServers(stored);
    QVERIFY(decoded);
    QCOMPARE(*decoded, (QList<ServerDefinition>{fullServer(), other}));
}

void TestServerDefinition::roundTrip_data()
{
    QTest::addColumn<QList<ServerDefinition>>("servers");

    QTest::newRow("empty") << QList<ServerDefinition>{};
    QTest::newRow("default server") << QList<ServerDefinition>{defaultServer()};
    QTest::newRow("fresh records") << QList<ServerDefinition>{
        ServerDefinition(), fullServer(),
        ServerDefinition(QStringLiteral("a"), QStringLiteral("b"), std::nullopt, QStringLiteral("c"),
                         QStringLiteral("d"), std::numeric_limits<qint64>::max(), QString(),
                         std::numeric_limits<qint64>::min())};

    ServerDefinition odd = fullServer();
    odd.name = QString::fromUtf8("\"\\/\b\f\n\r\t\x01\x7f \xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa8") + QChar(0);
    odd.vmUUID = QString();
    odd.sshIdentityFile = QStringLiteral("~/keys/with space/id");
    QTest::newRow("awkward text") << QList<ServerDefinition>{odd, odd};
}

void TestServerDefinition::roundTrip()
{
    QFETCH(QList<ServerDefinition>, servers);
    const QByteArray bytes = encodeServers(servers);
    const auto decoded = decodeServers(bytes);
    QVERIFY(decoded);
    QCOMPARE(*decoded, servers);
    QCOMPARE(encodeServers(*decoded), bytes);
}

void TestServerDefinition::decoderIsNoLaxerThanQtOnMutatedInput()
{
    // Random damage to a good stored list must never crash the reader, and whatever it
    // still accepts must be valid JSON by Qt's parser too (ours is the stricter one).
    const QByteArray good =
        '[' + element() + ',' + element({{"vmUUID", "null"}, {"x", "[1,{\"y\":\"\\u00e9\"}]"}}) + ']';
    const char alphabet[] = "[]{}\",:\\/0123456789.eE+-nultrfase \t\n\x80\xff\xc3\xa9";
    QRandomGenerator random(20240607);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = good;
        const int edits = 1 + int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(bytes.size() + 1));
            const char c = alphabet[random.bounded(int(sizeof(alphabet) - 1))];
            switch (random.bounded(3)) {
            case 0:
                bytes.insert(at, c);
                break;
            case 1:
                if (at < bytes.size())
                    bytes.remove(at, 1);
                break;
            default:
                if (at < bytes.size())
                    bytes[at] = c;
                break;
            }
        }
        if (const auto decoded = decodeServers(bytes)) {
            ++accepted;
            QJsonParseError error;
            QJsonDocument::fromJson(bytes, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, bytes.constData());
            QVERIFY(decodeServers(encodeServers(*decoded)) == decoded);
        }
    }
    QVERIFY(accepted > 0); // the mutations are not all fatal, so the check above ran
}

QTEST_GUILESS_MAIN(TestServerDefinition)
#include "tst_serverdefinition.moc"
