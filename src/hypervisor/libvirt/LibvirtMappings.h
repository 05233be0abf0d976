// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "model/VMStatus.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the libvirt backend makes of libvirt's answers, without libvirt's calls: domain
// states and events as the panel's states and words, the OS group of a domain, the
// address to use, and the texts of its failures. Every function here is pure.

// One address of a domain's interface, as one of libvirt's sources tells it.
struct DomainAddress {
    QString address;
    bool ipv4 = true;
    friend bool operator==(const DomainAddress &, const DomainAddress &) = default;
};
// What one source (a VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_* value) knows of a domain's
// addresses; nothing when it fails (no guest agent, no lease, a domain not running).
using AddressQuery = std::function<std::optional<QList<DomainAddress>>(unsigned int source)>;
// The sources asked, in order: the DHCP leases of libvirt's networks, the guest agent, the
// host's ARP table (which also sees guests on bridges libvirt does not serve).
QList<unsigned int> addressSources();
// The address to use: the sources are asked in order until one knows an address other than
// loopback; of that source's addresses the first IPv4 one, else the first. Empty when none
// knows any.
QString firstAddress(const AddressQuery &query);

// The OS group of a libosinfo OS id ("http://ubuntu.com/ubuntu/22.04" → "Ubuntu").
QString osFamilyForOsinfoId(const QString &osinfoId);
// The libosinfo OS id in a domain's libosinfo metadata element; empty when there is none.
QString osinfoIdFromMetadata(const QString &metadataXml);
// A libvirt domain state (virDomainState) as the panel's status, and as the word
// discovery shows.
VMStatus statusForDomainState(int state);
QString statusWordForDomainState(int state);
// The domain state a lifecycle event (virDomainEventType and its detail) leaves its domain
// in; nothing where it names none (a definition, the end of a shutdown, which the stop
// event that follows tells).
std::optional<int> stateAfterEvent(int event, int detail);

// What a server's action waited for and did not see within limit; each names the server
// and what to do.
QString notReachedMessage(const QString &serverName, PowerAction action, std::chrono::milliseconds limit);
// A call that had no answer within limit.
QString noAnswerMessage(std::chrono::milliseconds limit);
