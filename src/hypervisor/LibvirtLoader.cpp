// SPDX-License-Identifier: MIT
#include "hypervisor/LibvirtLoader.h"

#include "core/Logging.h"
#include "hypervisor/LibvirtPlatform.h"
#include "hypervisor/LinkedLibvirtModule.h"
#include "hypervisor/ModuleFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <memory>

#ifndef VIREO_LIBVIRT_MODULE_FILE
#error "VIREO_LIBVIRT_MODULE_FILE comes from the module target in CMake"
#endif
#ifndef VIREO_LIBVIRT_MODULE_RELATIVE_DIR
#error "VIREO_LIBVIRT_MODULE_RELATIVE_DIR comes from the install folders in CMake"
#endif

QString libvirtModuleFileName() { return QStringLiteral(VIREO_LIBVIRT_MODULE_FILE); }

QStringList libvirtModuleCandidates(const QString &programFolder)
{
    const QDir folder(programFolder);
    return {folder.filePath(libvirtModuleFileName()),
            QDir::cleanPath(folder.filePath(QStringLiteral(VIREO_LIBVIRT_MODULE_RELATIVE_DIR) + QLatin1Char('/') +
                                            libvirtModuleFileName()))};
}

LibvirtEntry loadLibvirtModule(const QStringList &candidates, const QStringList &clientCandidates)
{
    // The module's own reference to libvirt would fail too, with the loader's words for a
    // file it did not find; without libvirt there is nothing to load the module for.
    if (!clientCandidates.isEmpty() && std::none_of(clientCandidates.cbegin(), clientCandidates.cend(),
                                                    [](const QString &path) { return QFileInfo(path).isFile(); })) {
        qCDebug(lcLibvirt) << "libvirt's client library not found in" << clientCandidates;
        return {nullptr,
                {},
                QCoreApplication::translate("LibvirtLoader",
                                            "libvirt support needs Homebrew's libvirt (brew install libvirt): "
                                            "%1 was not found.")
                    .arg(QFileInfo(clientCandidates.first()).fileName())};
    }
    for (const QString &path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded (the library object is let go of, the module stays): the backend's
        // detached workers and libvirt's event loop thread may run its code until the end.
        // Every symbol is resolved now, so that a module that does not fit this program
        // fails here rather than at its first call.
        // A file cut short would be mapped past its end and crash the load.
        if (const std::optional<QString> problem = moduleFileProblem(path)) {
            qCDebug(lcLibvirt) << "module" << path << "refused:" << *problem;
            return {nullptr, path,
                    QCoreApplication::translate("LibvirtLoader",
                                                "libvirt support could not be loaded (%1 is damaged: %2).")
                        .arg(path, *problem)};
        }
        auto library = std::make_unique<QLibrary>(path);
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
        if (!library->load()) {
            const QString why = library->errorString();
            qCDebug(lcLibvirt) << "module" << path << "did not load:" << why;
            return {nullptr, path,
                    QCoreApplication::translate("LibvirtLoader", "libvirt support could not be loaded (%1).").arg(why)};
        }
        auto function = reinterpret_cast<LibvirtModuleFunction>(library->resolve(kLibvirtModuleSymbol));
        const LibvirtModuleEntry *entry = function ? function() : nullptr;
        if (!entry || entry->version != kLibvirtModuleVersion) {
            qCDebug(lcLibvirt) << "module" << path << "is not this program's:"
                               << (function ? QStringLiteral("version %1").arg(entry ? entry->version : -1)
                                            : library->errorString());
            return {nullptr, path,
                    QCoreApplication::translate(
                        "LibvirtLoader", "libvirt support could not be loaded (%1 does not belong to this version of "
                                         "VireoToolbar).")
                        .arg(path)};
        }
        qCDebug(lcLibvirt) << "module" << path << "loaded";
        return {entry, path, {}};
    }
    qCDebug(lcLibvirt) << "module" << libvirtModuleFileName() << "not found in" << candidates;
    return {nullptr,
            {},
            QCoreApplication::translate("LibvirtLoader", "libvirt support is not installed (%1 was not found).")
                .arg(libvirtModuleFileName())};
}

const LibvirtEntry &libvirtEntry()
{
    static const LibvirtEntry entry = [] {
        if (const LibvirtModuleFunction linked = linkedLibvirtModule()) {
            qCDebug(lcLibvirt) << "backend linked into the program";
            return LibvirtEntry{linked(), {}, {}};
        }
        return loadLibvirtModule(libvirtModuleCandidates(QCoreApplication::applicationDirPath()),
                                 libvirtClientCandidates());
    }();
    return entry;
}
