// SPDX-License-Identifier: MIT
#include "app/LibvirtLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The loader's answers for what it may find where the program looks. (The program with the
// module next to it, without it and with a broken one: tests/app/test_libvirt_module.sh.)
class TestLibvirtLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failuresComeBackAsTheirReason_data()
    {
        QTest::addColumn<QStringList>("files");   // made in the folder: "garbage", "module"
        QTest::addColumn<QStringList>("looked");  // the candidates, in order
        QTest::addColumn<QString>("tried");       // the one reported; empty: none
        QTest::addColumn<QString>("errorStart");

        const QString missing = QStringLiteral("libvirt support is not installed (") + libvirtModuleFileName()
                                + QStringLiteral(" was not found).");
        const QString broken = QStringLiteral("libvirt support could not be loaded (");
        QTest::newRow("nothing anywhere") << QStringList{} << QStringList{"a.so", "b.so"} << QString() << missing;
        QTest::newRow("no candidates") << QStringList{} << QStringList{} << QString() << missing;
        QTest::newRow("a folder by that name") << QStringList{"folder"} << QStringList{"folder"} << QString()
                                               << missing;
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

QTEST_GUILESS_MAIN(TestLibvirtLoader)
#include "tst_libvirtloader.moc"
