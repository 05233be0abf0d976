// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/PrlctlRunner.h"

// Parallels Desktop through its command-line tool prlctl.
class ParallelsBackend : public HypervisorBackend {
    Q_OBJECT
public:
    explicit ParallelsBackend(PrlctlRunner runner = PrlctlRunner());

    QString kind() const override { return QStringLiteral("parallels"); }
    BackendTexts texts() const override;

    QCoro::Task<VMStatus> status(ServerDefinition server) override;
    QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() override;
    QCoro::Task<Outcome<QString>> power(ServerDefinition server, QStringList arguments) override;

    // Parallels Desktop is opened by its fixed path whether or not it is there.
    bool hasApplication() const override { return true; }
    void openApplication(Workspace &workspace, Workspace::Completion done) override;

    const PrlctlRunner &runner() const { return m_runner; }

private:
    PrlctlRunner m_runner;
};
