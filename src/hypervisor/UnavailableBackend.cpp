// SPDX-License-Identifier: MIT
#include "hypervisor/UnavailableBackend.h"

#include "core/Logging.h"

UnavailableBackend::UnavailableBackend(QString kind, BackendTexts texts, QString message)
    : m_kind(std::move(kind)), m_texts(std::move(texts)), m_message(std::move(message))
{
}

QCoro::Task<VMStatus> UnavailableBackend::status(ServerDefinition server)
{
    // Asked for every server at every poll, with the same answer: said once.
    if (!m_statusLogged.exchange(true))
        qCDebug(lcApp) << m_kind << "status of" << server.vmName << "unavailable:" << m_message
                       << "(said once for every server)";
    co_return VMStatus::unavailable(m_message);
}

QCoro::Task<Outcome<QList<ParallelsVM>>> UnavailableBackend::listVMs()
{
    qCDebug(lcApp) << m_kind << "list of VMs failed:" << m_message;
    co_return VireoError::commandFailed(m_message);
}

QCoro::Task<Outcome<QString>> UnavailableBackend::power(ServerDefinition server, PowerAction action)
{
    qCDebug(lcApp) << m_kind << "power action" << int(action) << "on" << server.vmName << "failed:" << m_message;
    co_return VireoError::commandFailed(m_message);
}

void UnavailableBackend::openApplication(Workspace &, Workspace::Completion done) { done(m_message); }
