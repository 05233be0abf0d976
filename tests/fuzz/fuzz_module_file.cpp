// SPDX-License-Identifier: MIT
// The check of a libvirt module's file before the dynamic loader maps it, on damaged and
// made-up files. Besides no crash and no sanitizer report (the offsets and counts are the
// file's own, up to 64 bits): a reason is never empty, and a file the check accepts stays
// accepted with bytes added at its end (only extents past the end are refused).
#include "FuzzSupport.h"
#include "hypervisor/ModuleFileCheck.h"

#include <QBuffer>

namespace {

std::optional<QString> problemOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return moduleDataProblem(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<QString> problem = problemOf(bytes);
    if (problem) {
        FUZZ_CHECK(!problem->isEmpty());
        return 0;
    }
    FUZZ_CHECK(!problemOf(bytes + QByteArray(4096, '\0')));
    return 0;
}
