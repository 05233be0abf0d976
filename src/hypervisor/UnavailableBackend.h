// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"

#include <atomic>

// A backend that cannot work at all (its code is not installed, say): it speaks with the
// words of the backend it stands for, and every status, list and power action fails with
// the one message it was made with. It offers no application.
class UnavailableBackend : public HypervisorBackend {
    Q_OBJECT
public:
    UnavailableBackend(QString kind, BackendTexts texts, QString message);

    QString kind() const override { return m_kind; }
    BackendTexts texts() const override { return m_texts; }

    QCoro::Task<VMStatus> status(ServerDefinition server) override;
    QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() override;
    QCoro::Task<Outcome<QString>> power(ServerDefinition server, PowerAction action) override;

    bool hasApplication() const override { return false; }
    void openApplication(Workspace &workspace, Workspace::Completion done) override;

    const QString &message() const { return m_message; }

private:
    QString m_kind;
    BackendTexts m_texts;
    QString m_message;
    std::atomic<bool> m_statusLogged{false};
};
