// SPDX-License-Identifier: MIT
#include "app/ServerStore.h"
#include "fixtures/TestDoubles.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Parts of this key are spelled out again below: the raw file check looks for it followed by "=",
// and the backup names contain "serverDefinitions". Changing it means changing those as well.
const QString kKey = QStringLiteral("serverDefinitions.v2");

// Each call draws a new id, so two calls with the same name give different servers. Tests that
// compare a list later therefore keep it in a variable instead of building it again.
ServerDefinition server(const QString &name)
{
    return ServerDefinition(QUuid::createUuid(), name, name + QStringLiteral(" VM"), std::nullopt,
                            QStringLiteral("10.0.0.9"), QStringLiteral("dev"), 22, QString(), qint64(8025));
}

// A file that can't be opened gives empty bytes, just like an empty file. Callers compare against
// content that isn't empty, so a missing file still fails the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A failed check here records the failure but returns only from this helper, so the calling test
// goes on. The file is closed on return, which makes the bytes visible to whatever opens the path
// next.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A folder that doesn't exist gives an empty list, so callers can count copies without checking
// for the folder first. The pattern is loose about the middle part, which leaves room for names
// that differ when dates collide.
QStringList backups(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("unreadable-serverDefinitions-*.json")}, QDir::Files, QDir::Name);
}

} // namespace

// Two kinds of storage stand behind the ServerStore objects. MemoryUserDefaults exposes its
// values, counts writes and can be told to fail; fileUserDefaults works on an INI file in a
// temporary folder, for what depends on real bytes on disk. A store must load before it saves in
// the backup tests, because the load is what finds the unreadable value that the save then copies
// aside.
class TestServerStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void loadFallsBackToDefaultWithoutWriting_data();
    void loadFallsBackToDefaultWithoutWriting();
    void loadGivesStoredListInOrder();
    void saveWritesWholeListOnce();
    void failedWriteIsReported();

    void fileStoreKeepsBytesExactly_data();
    void fileStoreKeepsBytesExactly();
    void fileStoreIsOnDiskWhenSaveReturns();
    void fileStoreReadsOtherValueKindsAsNothing();
    void fileStoreWriteFailureIsReported();
    void fileStoreRecoversFromMalformedFile_data();
    void fileStoreRecoversFromMalformedFile();

    void unreadableBytesAreBackedUpOnceBeforeSave();
    void readableOrMissingValuesAreNotBackedUp_data();
    void readableOrMissingValuesAreNotBackedUp();
    void otherValueKindIsBackedUpAsText();
    void backupNeverOverwritesAnExistingFile();
    void failedBackupHoldsTheSaveBackAndIsRetried();
    void backupGoesBesideTheSettingsFileWhenTheDataFolderFails();

    void pathsFollowTestMode();
    void storeIdentityGivesTheBundleDomainAndTheLinuxPath();
};

// Qt Test runs this before the other slots. The last two tests also depend on it, as they expect
// the standard locations to have moved.
void TestServerStore::initTestCase()
{
    // Nothing here may reach the user's own settings or data folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TestServerStore::loadFallsBackToDefaultWithoutWriting_data()
{
    // The optional keeps "no value under the key" apart from "a value of zero bytes"; both have to
    // end in the default server.
    QTest::addColumn<std::optional<QByteArray>>("stored");
    QTest::newRow("no value") << std::optional<QByteArray>();
    QTest::newRow("empty array") << std::optional<QByteArray>("[]");
    QTest::newRow("empty bytes") << std::optional<QByteArray>(QByteArray(""));
    QTest::newRow("not JSON") << std::optional<QByteArray>("garbage\xff");
    QTest::newRow("object") << std::optional<QByteArray>("{}");
    QTest::newRow("bad element") << std::optional<QByteArray>(
        R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","name":"a"}])");
    // The replacement relies on the encoder writing exactly "sshPort":22 without a space. If that
    // spelling changed, nothing would be replaced, the list would stay readable and this row would
    // fail.
    QTest::newRow("port as text") << std::optional<QByteArray>(
        encodeServers({server(QStringLiteral("a"))}).replace("\"sshPort\":22", "\"sshPort\":\"22\""));
}

void TestServerStore::loadFallsBackToDefaultWithoutWriting()
{
    QFETCH(std::optional<QByteArray>, stored);
    auto defaults = std::make_shared<MemoryUserDefaults>();
    if (stored)
        defaults->values.insert(kKey, *stored);
    // Taken before the store is made, so that a write during construction or either load would
    // show up as a difference.
    const auto before = defaults->values;

    ServerStore store(defaults, kKey, QString());
    const QList<ServerDefinition> first = store.loadServers();
    const QList<ServerDefinition> second = store.loadServers();
    QCOMPARE(first, QList<ServerDefinition>{defaultServer()});
    QCOMPARE(second, first); // the default keeps its id for the run
    QCOMPARE(defaults->writes, 0);
    QCOMPARE(defaults->values, before);
}

void TestServerStore::loadGivesStoredListInOrder()
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    // The names run b, a, c, so a store that sorted them in either direction would fail.
    const QList<ServerDefinition> servers{server(QStringLiteral("b")), server(QStringLiteral("a")),
                                          server(QStringLiteral("c"))};
    defaults->values.insert(kKey, encodeServers(servers));
    ServerStore store(defaults, kKey, QString());
    QCOMPARE(store.loadServers(), servers);
    QCOMPARE(defaults->writes, 0);
}

void TestServerStore::saveWritesWholeListOnce()
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    ServerStore store(defaults, kKey, QString());
    const QList<ServerDefinition> servers{server(QStringLiteral("a")), server(QStringLiteral("b"))};
    QVERIFY(store.saveServers(servers));
    // Two servers, one write: the list is stored as a single value and not server by server. The
    // size check below adds that no other key was written.
    QCOMPARE(defaults->writes, 1);
    QCOMPARE(defaults->values.value(kKey), encodeServers(servers));
    QCOMPARE(defaults->values.size(), 1);

    QVERIFY(store.saveServers({}));
    QCOMPARE(defaults->writes, 2);
    // An empty list is written as an empty array; the key isn't removed. The next load treats that
    // array like no list at all.
    QCOMPARE(defaults->values.value(kKey), QByteArray("[]"));
    // An emptied list comes back as the default server at the next start.
    QCOMPARE(ServerStore(defaults, kKey, QString()).loadServers(), QList<ServerDefinition>{defaultServer()});
}

void TestServerStore::failedWriteIsReported()
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->values.insert(kKey, "[]");
    // The value above goes straight into the map, so this flag affects just the save. The save
    // must return false and leave the old bytes as they were.
    defaults->failWrites = true;
    ServerStore store(defaults, kKey, QString());
    QVERIFY(!store.saveServers({server(QStringLiteral("a"))}));
    QCOMPARE(defaults->values.value(kKey), QByteArray("[]"));
}

void TestServerStore::fileStoreKeepsBytesExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("stored list") << encodeServers({server(QStringLiteral("Ünïcødé 😀 \"q\" \\ /"))});
    QTest::newRow("empty") << QByteArray("");
    // The array starts with a zero byte, so its length has to be passed along: taken as a C string
    // it would end at once. The "- 1" drops the terminator the compiler adds. The rest mixes bytes
    // that aren't valid UTF-8 with characters that have a meaning in INI files or in the way
    // QSettings writes byte arrays.
    static const char binary[] = "\0\x01\xff\xfe\r\n\t=;#[]@ByteArray(x)\"\\,";
    QTest::newRow("binary") << QByteArray(binary, sizeof(binary) - 1);
    // QSettings reads an unquoted INI value with commas as a list of strings, so these bytes come
    // back whole only if they are written in a protected form.
    QTest::newRow("looks like a list value") << QByteArray("a, b, c");
}

void TestServerStore::fileStoreKeepsBytesExactly()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    QVERIFY(fileUserDefaults(path)->setData(kKey, bytes));
    const auto read = fileUserDefaults(path)->dataForKey(kKey);
    // Checked before the dereference, and a rule in itself for the "empty" row: stored empty bytes
    // must come back as a value, not as nothing.
    QVERIFY(read);
    QCOMPARE(*read, bytes);
}

void TestServerStore::fileStoreIsOnDiskWhenSaveReturns()
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    auto defaults = fileUserDefaults(path);
    ServerStore store(defaults, kKey, temp.filePath(QStringLiteral("data")));
    const QList<ServerDefinition> servers{server(QStringLiteral("a"))};
    QVERIFY(store.saveServers(servers));

    // The file already holds the value while the writer is still alive, and a separate
    // reader of that file sees the list.
    const QByteArray onDisk = readFile(path);
    QVERIFY(onDisk.contains("serverDefinitions.v2="));
    QVERIFY(onDisk.contains("@ByteArray("));
    QSettings independent(path, QSettings::IniFormat);
    QCOMPARE(independent.value(kKey).toByteArray(), encodeServers(servers));
    QCOMPARE(ServerStore(fileUserDefaults(path), kKey, QString()).loadServers(), servers);
}

void TestServerStore::fileStoreReadsOtherValueKindsAsNothing()
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    const QByteArray list = encodeServers({server(QStringLiteral("a"))});
    {
        // The inner scope matters: the destructor of QSettings writes pending changes out, so the
        // text value is in place before the store opens the file.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(kKey, QString::fromUtf8(list)); // a text value, not a byte string
    }
    auto defaults = fileUserDefaults(path);
    // The same value gives two answers. As data it counts as nothing, so the list falls back to
    // the default; its stored form still gives the text, which is what a backup can keep. A key
    // that isn't there gives nothing in both.
    QVERIFY(!defaults->dataForKey(kKey));
    QCOMPARE(defaults->storedFormForKey(kKey), std::optional<QByteArray>(list));
    QCOMPARE(ServerStore(defaults, kKey, QString()).loadServers(), QList<ServerDefinition>{defaultServer()});
    QVERIFY(!defaults->dataForKey(QStringLiteral("other")));
    QVERIFY(!defaults->storedFormForKey(QStringLiteral("other")));
}

void TestServerStore::fileStoreWriteFailureIsReported()
{
    QTemporaryDir temp;
    // The store's folder is a plain file, so nothing can be written below it (even as root).
    writeFile(temp.filePath(QStringLiteral("blocker")), "x");
    auto defaults = fileUserDefaults(temp.filePath(QStringLiteral("blocker/store.ini")));
    ServerStore store(defaults, kKey, QString());
    // Loading from a path that can't exist is no error: it gives the default, and the failure
    // shows only when saving.
    QCOMPARE(store.loadServers(), QList<ServerDefinition>{defaultServer()});
    QVERIFY(!store.saveServers({server(QStringLiteral("a"))}));
}

void TestServerStore::fileStoreRecoversFromMalformedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("listReadable");
    QTest::newRow("broken section, no value") << QByteArray("[General\nfoo\n") << false;

    // A file as QSettings writes it, then damaged after our value.
    QTemporaryDir temp;
    // This folder vanishes when the function returns, which is fine because the row holds the
    // bytes read from the file and not its path.
    const QString good = temp.filePath(QStringLiteral("good.ini"));
    QVERIFY(fileUserDefaults(good)->setData(kKey, encodeServers({server(QStringLiteral("stored"))})));
    // The stored value stands before the unclosed section header, so the parser has already met it
    // when it reaches the damage. That is why this row expects the list to be readable.
    QTest::newRow("broken section after a good value") << readFile(good) + "[Gen\n" << true;
}

void TestServerStore::fileStoreRecoversFromMalformedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, listReadable);
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    writeFile(path, content);
    const QString backupFolder = temp.filePath(QStringLiteral("data"));
    ServerStore store(fileUserDefaults(path), kKey, backupFolder);
    const QList<ServerDefinition> loaded = store.loadServers();
    // "Vireo" is the name of the default server, so the name alone tells whether the stored list
    // was found or the fallback was used.
    QCOMPARE(loaded.first().name, listReadable ? QStringLiteral("stored") : QStringLiteral("Vireo"));

    const QList<ServerDefinition> servers{server(QStringLiteral("a"))};
    // The write replaces the broken file; the store must say so rather than keep
    // reporting the parse error of the file it first read.
    QVERIFY(store.saveServers(servers));
    QCOMPARE(ServerStore(fileUserDefaults(path), kKey, QString()).loadServers(), servers);
    // A file in which our value could not be found is kept aside as it was.
    const QStringList copies = backups(backupFolder);
    // With "[General\nfoo\n" the load finds no list, and the save leaves one copy. With the good
    // value ahead of the damage the list was loaded, nothing would be lost, and there must be no
    // copy.
    QCOMPARE(copies.size(), listReadable ? 0 : 1);
    // Here the copy is the whole file byte for byte, not a single value, since no value could be
    // picked out of it.
    if (!listReadable)
        QCOMPARE(readFile(QDir(backupFolder).filePath(copies.first())), content);
}

void TestServerStore::unreadableBytesAreBackedUpOnceBeforeSave()
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    // Valid JSON, but its only element has just an id and a name, so the list as a whole is
    // refused and the load gives the default.
    const QByteArray unreadable = R"([{"id":"{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}","name":"kept"}])";
    QVERIFY(fileUserDefaults(path)->setData(kKey, unreadable));

    // None of these three levels exists yet, so the save has to create the whole chain before it
    // can write the copy.
    const QString backupFolder = temp.filePath(QStringLiteral("data/nested/folder"));
    ServerStore store(fileUserDefaults(path), kKey, backupFolder);
    QCOMPARE(store.loadServers(), QList<ServerDefinition>{defaultServer()});
    QVERIFY(!QDir(backupFolder).exists()); // loading writes nothing anywhere
    QVERIFY(!store.lastBackupPath());

    const QList<ServerDefinition> first{server(QStringLiteral("a"))};
    QVERIFY(store.saveServers(first));
    QStringList copies = backups(backupFolder);
    QCOMPARE(copies.size(), 1);
    // The first copy of a given second has the plain name, eight digits for the date and six for
    // the time, with nothing added. The pattern is anchored at both ends to hold that.
    QVERIFY(copies.first().contains(
        QRegularExpression(QStringLiteral("^unreadable-serverDefinitions-\\d{8}-\\d{6}\\.json$"))));
    QVERIFY(store.lastBackupPath());
    QCOMPARE(*store.lastBackupPath(), QDir(backupFolder).filePath(copies.first()));
    QCOMPARE(readFile(*store.lastBackupPath()), unreadable);
    // The copy holds the old bytes while the key now holds the new list, so both survive one save.
    QCOMPARE(fileUserDefaults(path)->dataForKey(kKey), std::optional<QByteArray>(encodeServers(first)));

    // The next save has nothing unreadable to keep.
    QVERIFY(store.saveServers({server(QStringLiteral("b"))}));
    QCOMPARE(backups(backupFolder).size(), 1);
}

// In none of these rows would a save lose anything. "empty array" differs from the unreadable rows
// of the load test: it also loads as the default server, yet it was understood, so there is
// nothing to keep.
void TestServerStore::readableOrMissingValuesAreNotBackedUp_data()
{
    QTest::addColumn<std::optional<QByteArray>>("stored");
    QTest::newRow("no value") << std::optional<QByteArray>();
    QTest::newRow("empty array") << std::optional<QByteArray>("[]");
    QTest::newRow("stored list") << std::optional<QByteArray>(encodeServers({server(QStringLiteral("a"))}));
}

void TestServerStore::readableOrMissingValuesAreNotBackedUp()
{
    QFETCH(std::optional<QByteArray>, stored);
    QTemporaryDir temp;
    auto defaults = std::make_shared<MemoryUserDefaults>();
    if (stored)
        defaults->values.insert(kKey, *stored);
    const QString backupFolder = temp.filePath(QStringLiteral("data"));
    ServerStore store(defaults, kKey, backupFolder);
    store.loadServers();
    QVERIFY(store.saveServers({server(QStringLiteral("b"))}));
    // Not even an empty folder may be left behind: it is created only when there is a copy to
    // write.
    QVERIFY(!QDir(backupFolder).exists());
    QVERIFY(!store.lastBackupPath());
}

void TestServerStore::otherValueKindIsBackedUpAsText()
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("store.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        // A string has no byte form under this key, so the backup must take the stored form
        // instead. The copy is the plain text, without the quotes an INI file may put around it.
        settings.setValue(kKey, QStringLiteral("text, not data"));
    }
    const QString backupFolder = temp.filePath(QStringLiteral("data"));
    ServerStore store(fileUserDefaults(path), kKey, backupFolder);
    store.loadServers();
    QVERIFY(store.saveServers({server(QStringLiteral("a"))}));
    QVERIFY(store.lastBackupPath());
    QCOMPARE(readFile(*store.lastBackupPath()), QByteArray("text, not data"));
}

void TestServerStore::backupNeverOverwritesAnExistingFile()
{
    QTemporaryDir temp;
    const QString backupFolder = temp.filePath(QStringLiteral("data"));
    QStringList paths;
    // Saves within the same second give the same dated name; each copy must get its own file.
    for (int i = 0; i < 3; ++i) {
        // Each round needs fresh storage and a fresh store, because a store that has made its copy
        // has nothing unreadable left to keep.
        auto defaults = std::make_shared<MemoryUserDefaults>();
        defaults->values.insert(kKey, "broken " + QByteArray::number(i));
        ServerStore store(defaults, kKey, backupFolder);
        store.loadServers();
        // Saving an empty list replaces the old value as well, so it calls for a copy just like
        // any other save.
        QVERIFY(store.saveServers({}));
        QVERIFY(store.lastBackupPath());
        QVERIFY(!paths.contains(*store.lastBackupPath()));
        paths << *store.lastBackupPath();
    }
    // The contents are read only after all three rounds, so that a later copy written over an
    // earlier one would be noticed.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readFile(paths[i]), "broken " + QByteArray::number(i));
    QCOMPARE(backups(backupFolder).size(), 3);
}

void TestServerStore::failedBackupHoldsTheSaveBackAndIsRetried()
{
    QTemporaryDir temp;
    const QString blocker = temp.filePath(QStringLiteral("blocker"));
    writeFile(blocker, "x");
    // The parent of this folder is a plain file, so the folder can't be created until that file is
    // removed.
    const QString backupFolder = blocker + QStringLiteral("/data");

    // A store with no file of its own beside which a copy could go.
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->values.insert(kKey, "broken");
    ServerStore store(defaults, kKey, backupFolder);
    store.loadServers();
    const QList<ServerDefinition> servers{server(QStringLiteral("a"))};
    // No copy, no save: the unreadable value is all there is of the old list.
    QVERIFY(!store.saveServers(servers));
    // This tells a save held back for want of a copy apart from a write that failed. The untouched
    // value and the zero writes show that storage was never reached.
    QVERIFY(store.heldBackForCopy());
    QCOMPARE(defaults->values.value(kKey), QByteArray("broken"));
    QCOMPARE(defaults->writes, 0);
    QVERIFY(!store.lastBackupPath());

    // Once the folder can be made, the bytes still held from the load are kept, then saved over.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(store.saveServers(servers));
    QVERIFY(!store.heldBackForCopy());
    QVERIFY(store.lastBackupPath());
    QCOMPARE(readFile(*store.lastBackupPath()), QByteArray("broken"));
    QCOMPARE(defaults->values.value(kKey), encodeServers(servers));
    // With the copy made, a further save goes straight through. That leaves one copy and two
    // writes: the save that was held back doesn't count.
    QVERIFY(store.saveServers(servers));
    QCOMPARE(backups(backupFolder).size(), 1);
    QCOMPARE(defaults->writes, 2);
}

void TestServerStore::backupGoesBesideTheSettingsFileWhenTheDataFolderFails()
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("config/store.ini"));
    // The folder of the settings file has to exist, as it is both where the value is stored and
    // where the copy is expected to end up.
    QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("config"))));
    QVERIFY(fileUserDefaults(path)->setData(kKey, "broken"));
    const QString blocker = temp.filePath(QStringLiteral("data"));
    writeFile(blocker, "x"); // the data folder's path is taken by a file

    ServerStore store(fileUserDefaults(path), kKey, blocker);
    store.loadServers();
    const QList<ServerDefinition> servers{server(QStringLiteral("a"))};
    // One failed place for the copy doesn't hold the save back while another works. It fails only
    // when no copy can be made at all, as in the test before.
    QVERIFY(store.saveServers(servers));
    const QStringList copies = backups(temp.filePath(QStringLiteral("config")));
    QCOMPARE(copies.size(), 1);
    QVERIFY(copies.first().contains(
        QRegularExpression(QStringLiteral("^unreadable-serverDefinitions-\\d{8}-\\d{6}\\.json$"))));
    // Compared as text, so the reported path must be joined with a single slash and name the
    // folder in the same form as the path given to the store.
    QCOMPARE(store.lastBackupPath(), std::optional<QString>(temp.filePath(QStringLiteral("config/")) + copies.first()));
    QCOMPARE(readFile(*store.lastBackupPath()), QByteArray("broken"));
    QCOMPARE(fileUserDefaults(path)->dataForKey(kKey), std::optional<QByteArray>(encodeServers(servers)));
}

void TestServerStore::pathsFollowTestMode()
{
    // Test mode points the standard locations below ~/.qttest; the data folder follows,
    // with the program's names whatever the test executable is called.
    const QString data = Paths::dataFolder();
    QVERIFY(data.endsWith(QStringLiteral("/VireoToolbar/VireoToolbar")));
    QVERIFY(data.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    QVERIFY(data.contains(QStringLiteral("/.qttest/")));

    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        return;
    // On Linux the private folder is the XDG runtime folder (pointed at a temp dir here,
    // so Qt's fallback under /tmp is never made).
    QTemporaryDir runtime;
    // Qt accepts a runtime folder only if it belongs to the user and nobody else has access;
    // otherwise it would choose a folder of its own and the comparison below would fail.
    QVERIFY(QFile::setPermissions(runtime.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = Paths::privateRuntimeFolder();
    // The variable is put back before the comparison, because a failed QCOMPARE leaves the
    // function at once and later tests would then see a folder that has been deleted. A null array
    // means it wasn't set before, so it is removed instead of being set to empty.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(folder, runtime.path());
}

void TestServerStore::storeIdentityGivesTheBundleDomainAndTheLinuxPath()
{
    // The names are set for the whole process and stay set, so a test added after this one would
    // run with them.
    setStoreIdentity();
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("VireoToolbar"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("vireo.dev"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("VireoToolbar"));

    // The macOS store's domain is the bundle identifier the build gives the app.
    QFile cmake(QStringLiteral(VIREO_SOURCE_DIR "/src/shell/CMakeLists.txt"));
    QVERIFY(cmake.open(QIODevice::ReadOnly));
    // Captures the first run of characters without spaces after the property name. The build file
    // and the code each spell the identifier, and comparing them here makes a change to just one
    // of them fail.
    const QRegularExpressionMatch bundle = QRegularExpression(QStringLiteral("MACOSX_BUNDLE_GUI_IDENTIFIER\\s+(\\S+)"))
                                               .match(QString::fromUtf8(cmake.readAll()));
    QVERIFY(bundle.hasMatch());
    QCOMPARE(nativePreferencesDomain(), bundle.captured(1));
    QCOMPARE(nativePreferencesDomain(), QStringLiteral("dev.vireo.VireoToolbar"));

    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        return;
    // The Linux file stays where it always was: VireoToolbar/VireoToolbar.conf in the
    // configuration folder (below ~/.qttest here, in test mode; opening it writes nothing).
    QCOMPARE(standardUserDefaults()->storageFilePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/VireoToolbar/VireoToolbar.conf"));
    // And it does not follow the organization domain.
    QCOMPARE(QSettings(QSettings::UserScope, QStringLiteral("VireoToolbar"), QStringLiteral("VireoToolbar")).fileName(),
             standardUserDefaults()->storageFilePath());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included below is
// required because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestServerStore)
#include "tst_serverstore.moc"
