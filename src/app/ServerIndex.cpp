// SPDX-License-Identifier: MIT
#include "app/ServerIndex.h"

bool standsFor(const ServerDefinition &server, const ParallelsVM &vm)
{
    if (server.vmUUID)
        return unicodeTextEqual(*server.vmUUID, vm.id);
    return unicodeTextEqual(server.vmName, vm.name);
}

QSet<QString> composedIds(const QList<ParallelsVM> &vms)
{
    QSet<QString> ids;
    ids.reserve(vms.size());
    for (const ParallelsVM &vm : vms)
        ids.insert(composedForm(vm.id));
    return ids;
}
