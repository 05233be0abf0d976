// SPDX-License-Identifier: MIT
#pragma once

#include "core/Outcome.h"
#include "model/ParallelsVM.h"
#include "model/PowerAction.h"
#include "model/ServerDefinition.h"
#include "model/VMStatus.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/Workspace.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// What the panel says about the hypervisor; each backend has its own words.
struct BackendTexts {
    QString sectionTitle;     // the discovery section's title
    QString emptyDescription; // under "No Virtual Machines"
    QString refreshToolTip;   // the header's refresh button
    QString applicationLabel; // the footer button that opens the hypervisor's application
    QString applicationName;  // that application's name, as failures to open it say
    QString vmFieldLabel;     // the settings window's label before a server's VM name
    QString vmNameLabel;      // the server editor's label of the VM name field
    QString noServersHint;    // the servers section with no server; empty: nothing shown
    friend bool operator==(const BackendTexts &, const BackendTexts &) = default;
};

// One hypervisor behind one interface; one implementation per file below this folder.
// A backend is used from the main thread: each operation starts there, waits without
// blocking it, and resumes there. Callers hold the backend by a shared pointer for as long
// as an operation runs, so an operation may outlive the controller that started it.
class HypervisorBackend : public QObject {
    Q_OBJECT
public:
    ~HypervisorBackend() override = default;

    // "parallels" or "libvirt", as stored.
    virtual QString kind() const = 0;
    virtual BackendTexts texts() const = 0;

    // The state of the server's VM (looked up by its VM name). Never fails: a failure is
    // an unavailable status carrying the backend's message.
    virtual QCoro::Task<VMStatus> status(ServerDefinition server) = 0;
    // Every VM the hypervisor knows, sorted by name and classified into OS groups.
    virtual QCoro::Task<Outcome<QList<ParallelsVM>>> listVMs() = 0;
    // One power action on the server's VM; each backend says it in its own terms. The text
    // that comes back on success is not looked at.
    virtual QCoro::Task<Outcome<QString>> power(ServerDefinition server, PowerAction action) = 0;

    // How long a power action may wait for its VM to reach the state asked for, where the
    // hypervisor's call returns before it (libvirt's shutdown and reboot requests); set by
    // the controller from the preferences before each action. prlctl waits on its own.
    void setActionWaitLimit(std::chrono::milliseconds limit) { m_actionWaitLimit = limit; }
    std::chrono::milliseconds actionWaitLimit() const { return m_actionWaitLimit; }

    // The hypervisor's own application: whether the footer offers it, and opening it.
    virtual bool hasApplication() const = 0;
    // `done` is called exactly once, on any thread, with an error or nothing.
    virtual void openApplication(Workspace &workspace, Workspace::Completion done) = 0;
    // The server a list starts with when nothing usable is stored: a VM this hypervisor
    // sets up by default. Nothing where it has none (the list then starts empty).
    virtual std::optional<ServerDefinition> defaultServer() const;
    // The icon that stands for a discovered VM, where the hypervisor has one.
    virtual std::optional<QIcon> vmIcon(const ParallelsVM &vm, Workspace &workspace) const;

    // Whether the hypervisor can tell the address of a running VM, so that a server with
    // no host can still be reached: its launchers then ask address() at the moment of use.
    virtual bool looksUpAddresses() const { return false; }
    // The address the hypervisor knows for the server's VM right now; an empty text when
    // it knows none (a VM that is not running, no lease, no guest agent). Never stored.
    // A backend that looks nothing up fails.
    virtual QCoro::Task<Outcome<QString>> address(ServerDefinition server);

Q_SIGNALS:
    // The hypervisor told us, unasked, that a VM changed state (name as the hypervisor
    // knows it, the status word discovery would show for it now, empty where the event
    // names no state, that word read as a state, and the VM's id as discovery gives it).
    void vmStateChanged(const QString &vmName, const QString &statusWord, const VMStatus &state, const QString &vmID);
    // A VM was defined, undefined or renamed: the list discovery gives has changed.
    void vmListChanged();
    // texts() or hasApplication() may say something else now (the backend learnt what
    // its application's command depends on).
    void textsChanged();

private:
    std::chrono::milliseconds m_actionWaitLimit{60'000};
};
