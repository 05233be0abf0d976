// SPDX-License-Identifier: MIT
#include "hypervisor/LibvirtLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#if defined(__linux__) && defined(VIREO_LIBVIRT_MODULE_PATH)
#include <elf.h>

#include <cstring>
#define VIREO_CUT_MODULE_ROWS
#endif

#include <cstdio>
#include <cstdlib>

namespace {

// Set in a child run of this program: it loads the module at that path, prints the error
// and ends. A load that crashes takes only the child down, and the test sees how it ended.
const char *const kLoadInChild = "VIREO_TST_LOAD_MODULE";

#ifdef VIREO_CUT_MODULE_ROWS
// Byte counts at which the real module is cut, chosen from its own headers.
struct CutPoints {
    qint64 insideProgramHeaders = 0;
    qint64 insideFirstSegment = 0;
    qint64 insideLastSegment = 0;
    qint64 beforeSectionHeaders = 0;
};

CutPoints cutPoints(const QByteArray &module)
{
    CutPoints points;
    Elf64_Ehdr header;
    if (module.size() < qsizetype(sizeof header))
        return points;
    std::memcpy(&header, module.constData(), sizeof header);
    points.insideProgramHeaders = qint64(header.e_phoff) + qint64(sizeof(Elf64_Phdr) + sizeof(Elf64_Phdr) / 2);
    bool first = true;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const quint64 at = header.e_phoff + quint64(i) * sizeof segment;
        if (at + sizeof segment > quint64(module.size()))
            break;
        std::memcpy(&segment, module.constData() + at, sizeof segment);
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        const qint64 middle = qint64(segment.p_offset) + qint64(segment.p_filesz / 2);
        if (first)
            points.insideFirstSegment = middle;
        first = false;
        points.insideLastSegment = middle;
    }
    points.beforeSectionHeaders = qint64(header.e_shoff) + 1;
    return points;
}
#endif

} // namespace

// The loader's answers for what it may find where the program looks. (The program with the
// module next to it, without it and with a broken one: tests/shell/test_libvirt_module.sh.)
class TestLibvirtLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failuresComeBackAsTheirReason_data()
    {
        QTest::addColumn<QStringList>("files");  // made in the folder: "garbage", "module"
        QTest::addColumn<QStringList>("looked"); // the candidates, in order
        QTest::addColumn<QString>("tried");      // the one reported; empty: none
        QTest::addColumn<QString>("errorStart");

        const QString missing = QStringLiteral("libvirt support is not installed (") + libvirtModuleFileName() +
                                QStringLiteral(" was not found).");
        const QString broken = QStringLiteral("libvirt support could not be loaded (");
        QTest::newRow("nothing anywhere") << QStringList{} << QStringList{"a.so", "b.so"} << QString() << missing;
        QTest::newRow("no candidates") << QStringList{} << QStringList{} << QString() << missing;
        QTest::newRow("a folder by that name")
            << QStringList{"folder"} << QStringList{"folder"} << QString() << missing;
        QTest::newRow("not a library") << QStringList{"garbage"} << QStringList{"garbage"} << "garbage" << broken;
        QTest::newRow("the first that exists, not the first listed")
            << QStringList{"garbage"} << QStringList{"missing.so", "garbage"} << "garbage" << broken;
#ifdef VIREO_LIBVIRT_MODULE_PATH
        // The real module needs our code from the program, and this test program exports
        // none: it must fail while loading, not at its first call.
        QTest::newRow("a module the program cannot serve")
            << QStringList{"module"} << QStringList{"module"} << "module" << broken;
#endif
    }
    void failuresComeBackAsTheirReason()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, looked);
        QFETCH(QString, tried);
        QFETCH(QString, errorStart);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &name : files) {
            if (name == QLatin1String("folder")) {
                QVERIFY(QDir(dir.path()).mkdir(name));
            } else if (name == QLatin1String("module")) {
#ifdef VIREO_LIBVIRT_MODULE_PATH
                QVERIFY(QFile::copy(QStringLiteral(VIREO_LIBVIRT_MODULE_PATH), dir.filePath(name)));
#endif
            } else {
                QFile file(dir.filePath(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("not a library\n");
            }
        }
        QStringList candidates;
        for (const QString &name : looked)
            candidates << dir.filePath(name);

        const LibvirtEntry got = loadLibvirtModule(candidates);
        QVERIFY(!got.entry);
        QCOMPARE(got.path, tried.isEmpty() ? QString() : dir.filePath(tried));
        QVERIFY2(got.error.startsWith(errorStart), qPrintable(got.error));
        QVERIFY2(got.error.endsWith(QLatin1String(").")), qPrintable(got.error));
    }

    // Where libvirt's client library has to be there for the module (Homebrew's on a Mac),
    // its absence is said as such and no module is tried, even a broken one.
    void aMissingClientLibraryIsSaidBeforeAnyModule_data()
    {
        QTest::addColumn<QStringList>("clients"); // client candidates, in the folder; "+": exists
        QTest::addColumn<QString>("tried");       // the module reported; empty: none
        QTest::addColumn<QString>("errorStart");
        const QString needsClient = QStringLiteral(
            "libvirt support needs Homebrew's libvirt (brew install libvirt): libvirt.0.dylib was not found.");
        const QString broken = QStringLiteral("libvirt support could not be loaded (");
        QTest::newRow("at none of the places")
            << QStringList{"a/opt/libvirt/lib/libvirt.0.dylib", "a/lib/libvirt.0.dylib"} << QString() << needsClient;
        QTest::newRow("a folder by that name is not the library")
            << QStringList{"a/lib/libvirt.0.dylib/"} << QString() << needsClient;
        QTest::newRow("at the second place")
            << QStringList{"a/opt/libvirt/lib/libvirt.0.dylib", "+b/lib/libvirt.0.dylib"} << "garbage" << broken;
        QTest::newRow("none required") << QStringList{} << "garbage" << broken;
    }
    void aMissingClientLibraryIsSaidBeforeAnyModule()
    {
        QFETCH(QStringList, clients);
        QFETCH(QString, tried);
        QFETCH(QString, errorStart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile garbage(dir.filePath(QStringLiteral("garbage")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a library\n");
        garbage.close();
        QStringList candidates;
        for (QString name : clients) {
            const bool exists = name.startsWith(QLatin1Char('+'));
            if (exists)
                name.remove(0, 1);
            const QString path = dir.filePath(name);
            if (name.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(path));
            } else if (exists) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            candidates << QDir::cleanPath(path);
        }
        const LibvirtEntry got = loadLibvirtModule({garbage.fileName()}, candidates);
        QVERIFY(!got.entry);
        QCOMPARE(got.path, tried.isEmpty() ? QString() : dir.filePath(tried));
        QVERIFY2(got.error.startsWith(errorStart), qPrintable(got.error));
    }

    // A module cut short (an upgrade interrupted, a full disk) is refused with the reason
    // before the loader maps it: mapped, the missing pages end the process with SIGBUS.
    // Each load runs in a child of its own, so that a crash fails the row.
    void aModuleCutShortIsRefused_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason");
#ifdef VIREO_CUT_MODULE_ROWS
        QFile module(QStringLiteral(VIREO_LIBVIRT_MODULE_PATH));
        QVERIFY(module.open(QIODevice::ReadOnly));
        const CutPoints at = cutPoints(module.readAll());
        QVERIFY(at.insideProgramHeaders > 0 && at.insideFirstSegment > 0 && at.insideLastSegment > 0);
        QVERIFY(at.beforeSectionHeaders > at.insideLastSegment);
        QTest::newRow("after the magic number") << qint64(4) << "ends within its ELF header";
        QTest::newRow("within the ELF header") << qint64(40) << "ends within its ELF header";
        QTest::newRow("within the program headers") << at.insideProgramHeaders << "its program headers";
        QTest::newRow("within the first segment") << at.insideFirstSegment << "its segment";
        QTest::newRow("within the last segment") << at.insideLastSegment << "its segment";
        QTest::newRow("within the section headers") << at.beforeSectionHeaders << "its section headers";
#endif
    }
    void aModuleCutShortIsRefused()
    {
#ifndef VIREO_CUT_MODULE_ROWS
        QSKIP("an ELF module is built on Linux with libvirt support only");
#else
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(libvirtModuleFileName());
        QVERIFY(QFile::copy(QStringLiteral(VIREO_LIBVIRT_MODULE_PATH), path));
        QVERIFY(QFile::resize(path, size));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kLoadInChild), path);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QString error = QString::fromUtf8(child.readAllStandardOutput());
        const QByteArray diagnostics = child.readAllStandardError().right(2000);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("the load crashed (status %1, code %2): %3")
                                .arg(child.exitStatus())
                                .arg(child.exitCode())
                                .arg(QString::fromLocal8Bit(diagnostics))));
        QVERIFY2(error.startsWith(QStringLiteral("libvirt support could not be loaded (") + path + " is damaged: "),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY2(error.endsWith(QLatin1String(").")), qPrintable(error));
#endif
    }

    // The tests link the backend in: the loader takes that copy and loads no module.
    void aLinkedBackendIsTakenAsItIs()
    {
#ifndef VIREO_HAVE_LIBVIRT
        QSKIP("this build has no libvirt backend");
#endif
        const LibvirtEntry &entry = libvirtEntry();
        QVERIFY(entry.entry);
        QCOMPARE(entry.entry->version, kLibvirtModuleVersion);
        QVERIFY(entry.path.isEmpty());
        QVERIFY(entry.error.isEmpty());
    }
};

int main(int argc, char *argv[])
{
    if (const char *path = std::getenv(kLoadInChild)) {
        const LibvirtEntry got = loadLibvirtModule({QString::fromLocal8Bit(path)});
        std::fputs(got.error.toUtf8().constData(), stdout);
        return got.entry ? 2 : 0;
    }
    QCoreApplication app(argc, argv);
    TestLibvirtLoader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_libvirtloader.moc"
