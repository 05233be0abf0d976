// SPDX-License-Identifier: MIT
// The stored server list: whatever bytes the store holds, the strict reader either gives
// a list or refuses it; a list it gives is written and read back unchanged.
#include "FuzzSupport.h"

#include "model/ServerDefinition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const std::optional<QList<ServerDefinition>> servers = decodeServers(bytes);
    if (!servers)
        return 0;
    const QByteArray written = encodeServers(*servers);
    const std::optional<QList<ServerDefinition>> again = decodeServers(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *servers);
    // The writer's form is a fixed point.
    FUZZ_CHECK(encodeServers(*again) == written);
    for (const ServerDefinition &server : *servers)
        FUZZ_CHECK(uuidText(server.id).size() == 36);
    return 0;
}
