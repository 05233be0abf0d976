// SPDX-License-Identifier: MIT
#pragma once

#include "hypervisor/Backend.h"
#include "hypervisor/parallels/PrlctlRunner.h"

#include <memory>

// Parallels Desktop through its command-line tool prlctl.
class ParallelsBackend : public HypervisorBackend {
    Q_OBJECT
public:
    // workspace: where the application is looked for; none: it is taken to be there.
    explicit ParallelsBackend(PrlctlRunner runner = PrlctlRunner(), std::shared_ptr<Workspace> workspace = {});

    QString kind() const override { return QStringLiteral("parallels"); }
    BackendTexts texts() const override;

    QCoro::Task<VMStatus> status(ServerDefinition server) override;
    QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() override;
    QCoro::Task<Outcome<QString>> power(ServerDefinition server, PowerAction action) override;

    // Parallels Desktop, by its fixed path, where the workspace finds that application
    // (never on Linux, where there is no Parallels Desktop, unless the path exists).
    bool hasApplication() const override;
    void openApplication(Workspace &workspace, Workspace::Completion done) override;
    std::optional<ServerDefinition> defaultServer() const override;

    const PrlctlRunner &runner() const { return m_runner; }

private:
    PrlctlRunner m_runner;
    std::shared_ptr<Workspace> m_workspace;
};

// Where Parallels Desktop is installed.
inline const QString kParallelsApplicationPath = QStringLiteral("/Applications/Parallels Desktop.app");
