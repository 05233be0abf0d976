// SPDX-License-Identifier: MIT
#pragma once

#include "core/Text.h"
#include "model/ParallelsVM.h"
#include "model/ServerDefinition.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>

// Which server stands for a discovered VM: one with a vmUUID by that id, one without by
// its VM name, texts compared as Unicode texts (canonically equivalent ones are equal).
bool standsFor(const ServerDefinition &server, const ParallelsVM &vm);
// The VMs' ids in composed form.
QSet<QString> composedIds(const QList<ParallelsVM> &vms);

// The first server that stands for a VM, looked up through two indexes instead of a scan
// of the whole list per VM. Keys are in composed form, so canonically equivalent texts meet.
class ServerIndex {
public:
    // include: the servers looked at (those of one connection); null: all.
    explicit ServerIndex(const QList<ServerDefinition> &servers,
                         const std::function<bool(const ServerDefinition &)> &include = {})
    {
        for (int i = 0; i < servers.size(); ++i)
            if (!include || include(servers.at(i)))
                add(i, servers.at(i));
    }

    // Position of the first server that stands for vm, or -1.
    int firstStandingFor(const ParallelsVM &vm) const
    {
        int best = -1;
        auto byId = m_byUUID.constFind(composedForm(vm.id));
        if (byId != m_byUUID.constEnd())
            best = byId->first();
        auto byName = m_byName.constFind(composedForm(vm.name));
        if (byName != m_byName.constEnd() && (best < 0 || byName->first() < best))
            best = byName->first();
        return best;
    }

    // The server at position i has just been given a vmUUID.
    void learnedUUID(int i, const ServerDefinition &before, const QString &uuid)
    {
        const QString name = composedForm(before.vmName);
        auto it = m_byName.find(name);
        if (it != m_byName.end()) {
            it->removeOne(i);
            if (it->isEmpty())
                m_byName.erase(it);
        }
        insertSorted(m_byUUID[composedForm(uuid)], i);
    }

    // A server appended at position i.
    void add(int i, const ServerDefinition &server)
    {
        if (server.vmUUID)
            m_byUUID[composedForm(*server.vmUUID)].append(i);
        else
            m_byName[composedForm(server.vmName)].append(i);
    }

private:
    static void insertSorted(QList<int> &list, int i) { list.insert(std::lower_bound(list.begin(), list.end(), i), i); }

    QHash<QString, QList<int>> m_byUUID; // positions in list order
    QHash<QString, QList<int>> m_byName; // positions of servers without a vmUUID
};
