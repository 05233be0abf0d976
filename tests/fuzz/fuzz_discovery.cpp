// SPDX-License-Identifier: MIT
// The output of `prlctl list -a -j`, as the runner hands it over (lossy UTF-8), through
// the strict JSON read, the shape check, parseVMEntry and the name sort.
#include "core/Text.h"
#include "core/Utf8.h"
#include "FuzzSupport.h"

#include "hypervisor/Discovery.h"
#include "hypervisor/parallels/PrlctlDiscovery.h"
#include "ui/OsSymbol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = decodeUtf8Lossy(fuzzBytes(data, size));
    const Outcome<QList<ParallelsVM>> parsed = parseDiscoveryOutput(output);
    if (!parsed) {
        FUZZ_CHECK(!parsed.errorDescription().isEmpty());
        return 0;
    }
    const QList<ParallelsVM> &vms = parsed.value();
    const QStringList &groups = osGroupOrder();
    for (qsizetype i = 0; i < vms.size(); ++i) {
        const ParallelsVM &vm = vms.at(i);
        FUZZ_CHECK(groups.contains(vm.operatingSystem));
        FUZZ_CHECK(vm.operatingSystem == osFamily(vm.name));
        FUZZ_CHECK(vm.ipAddress != QLatin1String("-"));
        FUZZ_CHECK(!vm.bundlePath.has_value());
        FUZZ_CHECK(!osSymbol(vm).isEmpty());
        // The list is in the order of the pairwise comparison the panel relies on.
        if (i > 0)
            FUZZ_CHECK(localizedStandardCompare(vms.at(i - 1).name, vm.name) <= 0);
    }
    return 0;
}
