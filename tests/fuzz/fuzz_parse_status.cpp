// SPDX-License-Identifier: MIT
// `prlctl status` output of any form: always one of the four results, and an
// unavailable one carries the output trimmed, letter case kept.
#include "core/Text.h"
#include "core/Utf8.h"
#include "FuzzSupport.h"

#include "core/Outcome.h"
#include "hypervisor/parallels/StatusParsing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = decodeUtf8Lossy(fuzzBytes(data, size));
    const VMStatus status = parseStatus(output);
    const QString lowered = output.toLower();
    switch (status.kind()) {
    case VMStatus::Case::running:
        FUZZ_CHECK(lowered.contains(QLatin1String("running")));
        break;
    case VMStatus::Case::stopped:
        FUZZ_CHECK(!lowered.contains(QLatin1String("running")) && lowered.contains(QLatin1String("stopped")));
        break;
    case VMStatus::Case::suspended:
        FUZZ_CHECK(!lowered.contains(QLatin1String("running")) && !lowered.contains(QLatin1String("stopped")));
        FUZZ_CHECK(lowered.contains(QLatin1String("suspended")) || lowered.contains(QLatin1String("paused")));
        break;
    case VMStatus::Case::unavailable: {
        const QString &message = status.message();
        FUZZ_CHECK(message == trimmedText(output));
        FUZZ_CHECK(trimmedText(message) == message);
        FUZZ_CHECK(output.contains(message));
        break;
    }
    case VMStatus::Case::checking:
    case VMStatus::Case::transitioning:
        FUZZ_CHECK(false);
    }
    return 0;
}
