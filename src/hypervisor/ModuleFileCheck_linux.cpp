// SPDX-License-Identifier: MIT
#include "hypervisor/ModuleFileCheck.h"

#include <QFile>

#include <elf.h>

#include <cstring>
#include <QCoreApplication>

namespace {

// Start and length within a file of size bytes, without overflow.
bool within(quint64 offset, quint64 length, quint64 size) { return offset <= size && length <= size - offset; }

// The checks for one ELF class (headers of 32 or 64 bits).
template <typename Ehdr, typename Phdr> std::optional<QString> elfProblem(QIODevice &file, quint64 size)
{
    Ehdr header;
    if (size < sizeof header)
        return QCoreApplication::translate("ModuleFileCheck", "it ends within its ELF header, after %1 bytes")
            .arg(size);
    if (!file.seek(0) || file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header))
        return QCoreApplication::translate("ModuleFileCheck", "its ELF header could not be read: %1")
            .arg(file.errorString());

    if (header.e_phnum > 0) {
        if (header.e_phentsize != sizeof(Phdr))
            return QCoreApplication::translate("ModuleFileCheck", "its program headers have an unknown size (%1 bytes)")
                .arg(header.e_phentsize);
        const quint64 tableSize = quint64(header.e_phnum) * sizeof(Phdr);
        if (!within(header.e_phoff, tableSize, size))
            return QStringLiteral("its program headers (bytes %1 to %2) go past its end at %3 bytes")
                .arg(quint64(header.e_phoff))
                .arg(quint64(header.e_phoff) + tableSize)
                .arg(size);
        for (int i = 0; i < header.e_phnum; ++i) {
            Phdr segment;
            if (!file.seek(qint64(header.e_phoff + quint64(i) * sizeof(Phdr))) ||
                file.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment))
                return QCoreApplication::translate("ModuleFileCheck", "its program header %1 could not be read: %2")
                    .arg(i)
                    .arg(file.errorString());
            if (segment.p_type != PT_LOAD)
                continue;
            if (!within(segment.p_offset, segment.p_filesz, size))
                return QStringLiteral("its segment %1 (bytes %2 to %3) goes past its end at %4 bytes")
                    .arg(i)
                    .arg(quint64(segment.p_offset))
                    .arg(quint64(segment.p_offset) + quint64(segment.p_filesz))
                    .arg(size);
        }
    }
    // Written last by the linker: a file cut anywhere loses it.
    if (header.e_shnum > 0) {
        const quint64 tableSize = quint64(header.e_shnum) * quint64(header.e_shentsize);
        if (!within(header.e_shoff, tableSize, size))
            return QStringLiteral("its section headers (bytes %1 to %2) go past its end at %3 bytes")
                .arg(quint64(header.e_shoff))
                .arg(quint64(header.e_shoff) + tableSize)
                .arg(size);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> moduleFileProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("ModuleFileCheck", "it could not be read: %1").arg(file.errorString());
    return moduleDataProblem(file);
}

std::optional<QString> moduleDataProblem(QIODevice &file)
{
    const quint64 size = quint64(file.size());
    unsigned char ident[EI_NIDENT];
    if (!file.seek(0))
        return QCoreApplication::translate("ModuleFileCheck", "it could not be read: %1").arg(file.errorString());
    const qint64 got = file.read(reinterpret_cast<char *>(ident), EI_NIDENT);
    // Too short to tell, or not ELF at all: the loader says what it is not.
    if (got < SELFMAG || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    if (got < EI_NIDENT)
        return QCoreApplication::translate("ModuleFileCheck", "it ends within its ELF header, after %1 bytes")
            .arg(size);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const unsigned char ownData = ELFDATA2LSB;
#else
    const unsigned char ownData = ELFDATA2MSB;
#endif
    // Another machine's byte order: the loader refuses it before mapping anything.
    if (ident[EI_DATA] != ownData)
        return std::nullopt;
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return elfProblem<Elf64_Ehdr, Elf64_Phdr>(file, size);
    case ELFCLASS32:
        return elfProblem<Elf32_Ehdr, Elf32_Phdr>(file, size);
    default:
        return std::nullopt;
    }
}
