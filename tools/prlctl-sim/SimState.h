// SPDX-License-Identifier: MIT
#pragma once

// The simulated hypervisor's VMs and the file that holds them between runs.
//
// A VM's state is one of the resting states (running, stopped, suspended,
// paused). A power operation that takes time is recorded as a transition with a
// start and an end time: while it lasts the VM reports a transient word
// (starting, stopping, suspending, resuming; a restart is stopping for its first half and
// starting for its second), and from its end time on the VM is in the
// transition's target state, whether or not the command that started it is
// still alive to write that down. A command killed in its sleep therefore
// leaves a VM that still finishes, as a real VM would.

#include <QList>
#include <QString>

#include <optional>

namespace sim {

// A failure of the simulator itself (unreadable state file, bad knob value).
struct SimError {
    QString message;
};

struct Transition {
    QString kind;     // "start", "resume", "stop", "restart" or "suspend"
    QString target;   // the resting state once it has finished
    qint64 since = 0; // milliseconds since the epoch
    qint64 until = 0;
};

struct VM {
    QString uuid; // lower case, 36 characters, no braces
    QString name;
    QString state; // resting state
    QString ip;    // the address the VM has while it runs
    std::optional<Transition> transition;
    QString op; // token of the power operation that last changed the VM
};

qint64 nowMs();

// The state word `status` and `list` report at time now.
QString reportedState(const VM &vm, qint64 now);
// Ends a transition whose time is up (no-op otherwise).
void settle(VM &vm, qint64 now);
bool isResting(const VM &vm, qint64 now);

QList<VM> demoSet();
// n VMs spread over every operating-system group, names like "ubuntu-0001".
QList<VM> generatedSet(int n);

// Looks a VM up as prlctl does: by name, or by uuid with or without braces.
VM *findVM(QList<VM> &vms, const QString &nameOrUuid);

QString defaultStatePath();

// Holds the lock beside the state file for its lifetime and the VMs read from
// the file. Readers share the lock, writers hold it alone; the file is replaced
// by an atomic rename, so a reader never sees half a file. A missing (or empty)
// file is seeded with the demo set on first use.
class LockedState {
public:
    enum class Mode { Shared, Exclusive, ExclusiveNoLoad };
    LockedState(const QString &statePath, Mode mode);
    ~LockedState();
    LockedState(const LockedState &) = delete;
    LockedState &operator=(const LockedState &) = delete;

    QList<VM> vms;
    void save(); // only with an exclusive lock

private:
    void lock(bool exclusive);
    void unlock();
    bool load(); // false when there is no state yet

    QString m_path;
    int m_fd = -1;
};

} // namespace sim
