// SPDX-License-Identifier: MIT
// prlctl-sim: a stand-in for Parallels Desktop's prlctl that answers the
// commands VireoToolbar sends, in the forms prlctl prints, from a file of
// simulated VMs.

#include "SimState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

using namespace sim;

namespace {

const char *const kHelp =
    R"(prlctl-sim: a simulated Parallels prlctl for tests, benchmarks and the demo.

Commands (the ones VireoToolbar sends; output as prlctl prints it):
  status NAME           "VM NAME exist STATE"; an unknown VM exits 255
  start NAME            start a stopped VM, resume a suspended or paused one
  stop NAME             stop a running, suspended or paused VM
  stop NAME --kill      force-stop at once, whatever the VM is doing
  restart NAME          restart a running VM
  suspend NAME          suspend a running VM
  resume NAME           resume a suspended or paused VM
  list [-a] -j          JSON array of {"uuid", "status", "ip_configured", "name"};
                        without -a stopped VMs are left out
NAME is a VM name or its uuid, with or without braces.
Failures print a message on standard error and exit 255, as prlctl does.

A start, stop, restart, suspend or resume takes PRLCTL_SIM_DURATION_MS. Meanwhile
status and list report the transient state: starting, resuming (a suspended VM being
started or resumed), stopping, suspending, or for a restart stopping then starting; further power commands on that
VM fail as busy, except --kill. The VM reaches its new state when the time is up
even if the command was killed in the meantime.

Admin commands (never sent by VireoToolbar):
  sim-reset             replace the state with the demo set of 8 VMs
  sim-seed N            replace the state with N generated VMs (0..50000) over all
                        operating-system groups: windows-0001, ubuntu-0002, ...,
                        macos-0013, windows-0014, ...
  sim-set NAME STATE    put a VM into running, stopped, suspended or paused at once

Environment:
  PRLCTL_SIM_STATE        state file (default: <data folder>/prlctl-sim/state.json);
                          seeded with the demo set on first use; a lock file
                          STATE.lock sits beside it
  PRLCTL_SIM_DURATION_MS  how long start/stop/restart/suspend/resume take (default 1500; --kill is
                          immediate)
  PRLCTL_SIM_DELAY_MS     extra wait before every VM command (default 0)
  PRLCTL_SIM_FAIL=CMDS    these commands print "prlctl-sim: simulated failure of CMD"
                          on standard error and exit 1, changing nothing
  PRLCTL_SIM_HANG=CMDS    these commands sleep forever (holding no lock)
  PRLCTL_SIM_WARNING=1    every VM command first prints a warning line on
                          standard error (before the JSON of list)
  PRLCTL_SIM_BAD_UTF8=1   list appends the bytes 20 F0 9F 98 FF (a space, a truncated
                          4-byte sequence, an invalid byte) to the first VM's name
CMDS is a comma-separated list of status, start, stop, kill (stop --kill), restart,
suspend, resume, list, or all.
)";

const char *const kUsage = "Usage: prlctl-sim status NAME | start NAME | stop NAME [--kill] | restart "
                           "NAME | suspend NAME | resume NAME | list [-a] -j\n"
                           "       prlctl-sim sim-reset | sim-seed N | sim-set NAME STATE\n"
                           "Run \"prlctl-sim --help\" for details.\n";

const char *const kWarning = "WARNING: prlctl-sim: this is a simulated warning line.\n";

const QString kNotFound = QStringLiteral("Failed to get VM config: The virtual machine could not be found. The "
                                         "virtual machine is not "
                                         "registered in the virtual machine directory on your Mac.\n");

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout); // keeps the order of stdout and stderr lines in a merged pipe
}
void out(const QString &text) { writeOut(text.toUtf8()); }
void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int usageError(const QString &why)
{
    err(QStringLiteral("prlctl-sim: %1\n").arg(why) + QString::fromLatin1(kUsage));
    return 2;
}

void sleepMs(qint64 ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

qint64 knobMs(const char *name, qint64 fallback)
{
    if (!qEnvironmentVariableIsSet(name))
        return fallback;
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        throw SimError{QStringLiteral("%1 must be a whole number of milliseconds").arg(QLatin1String(name))};
    return value;
}

bool knobNames(const char *name, const QString &command)
{
    const QStringList names = qEnvironmentVariable(name).split(u',', Qt::SkipEmptyParts);
    for (const QString &entry : names) {
        const QString n = entry.trimmed();
        if (n == command || n == QLatin1String("all"))
            return true;
    }
    return false;
}

QString statePath()
{
    const QString path = qEnvironmentVariable("PRLCTL_SIM_STATE");
    return path.isEmpty() ? defaultStatePath() : path;
}

enum class Op { Start, Stop, Kill, Restart, Suspend, Resume };

struct OpTexts {
    const char *verb;     // in "Failed to VERB the VM"
    const char *progress; // first line
    const char *done;     // second line
};

OpTexts textsFor(Op op)
{
    switch (op) {
    case Op::Start:
        return {"start", "Starting the VM...\n", "The VM has been successfully started.\n"};
    case Op::Stop:
    case Op::Kill:
        return {"stop", "Stopping the VM...\n", "The VM has been successfully stopped.\n"};
    case Op::Restart:
        return {"restart", "Restarting the VM...\n", "The VM has been successfully restarted.\n"};
    case Op::Suspend:
        return {"suspend", "Suspending the VM...\n", "The VM has been successfully suspended.\n"};
    case Op::Resume:
        return {"resume", "Resuming the VM...\n", "The VM has been successfully resumed.\n"};
    }
    return {"", "", ""};
}

int failOp(const OpTexts &texts, const QString &reason)
{
    err(QStringLiteral("Failed to %1 the VM: %2\n").arg(QLatin1String(texts.verb), reason));
    return 255;
}

int powerCommand(Op op, const QString &nameOrUuid)
{
    const OpTexts texts = textsFor(op);
    const qint64 duration = op == Op::Kill ? 0 : knobMs("PRLCTL_SIM_DURATION_MS", 1500);
    QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString uuid;
    QString target;
    qint64 until = 0;
    {
        LockedState state(statePath(), LockedState::Mode::Exclusive);
        VM *vm = findVM(state.vms, nameOrUuid);
        if (!vm) {
            err(kNotFound);
            return 255;
        }
        const qint64 now = nowMs();
        for (VM &each : state.vms)
            settle(each, now);
        out(QString::fromLatin1(texts.progress));

        if (op != Op::Kill && vm->transition) {
            return failOp(texts, QStringLiteral("Unable to perform the action "
                                                "because the virtual machine is busy "
                                                "(%1). Try again later.")
                                     .arg(reportedState(*vm, now)));
        }
        QString kind;
        switch (op) {
        case Op::Start:
            if (vm->state == QLatin1String("running"))
                return failOp(texts, QStringLiteral("The virtual machine is already running."));
            kind = vm->state == QLatin1String("stopped") ? QStringLiteral("start") : QStringLiteral("resume");
            target = QStringLiteral("running");
            break;
        case Op::Stop:
            if (vm->state == QLatin1String("stopped"))
                return failOp(texts, QStringLiteral("The virtual machine is not running."));
            kind = QStringLiteral("stop");
            target = QStringLiteral("stopped");
            break;
        case Op::Kill:
            if (vm->state == QLatin1String("stopped") && !vm->transition)
                return failOp(texts, QStringLiteral("The virtual machine is not running."));
            target = QStringLiteral("stopped");
            break;
        case Op::Restart:
            if (vm->state != QLatin1String("running"))
                return failOp(texts, QStringLiteral("The virtual machine is not running."));
            kind = QStringLiteral("restart");
            target = QStringLiteral("running");
            break;
        case Op::Suspend:
            if (vm->state != QLatin1String("running"))
                return failOp(texts, QStringLiteral("The virtual machine is not running."));
            kind = QStringLiteral("suspend");
            target = QStringLiteral("suspended");
            break;
        case Op::Resume:
            if (vm->state != QLatin1String("suspended") && vm->state != QLatin1String("paused"))
                return failOp(texts, QStringLiteral("The virtual machine is not suspended."));
            kind = QStringLiteral("resume");
            target = QStringLiteral("running");
            break;
        }
        // The token marks this operation as the VM's latest, so that a --kill (or a
        // reset) issued while we sleep is noticed when we wake.
        vm->op = token;
        if (duration == 0) {
            vm->transition.reset();
            vm->state = target;
            state.save();
            out(QString::fromLatin1(texts.done));
            return 0;
        }
        until = now + duration;
        vm->transition = Transition{kind, target, now, until};
        uuid = vm->uuid;
        state.save();
    } // the lock is released before the simulated wait

    sleepMs(until - nowMs());

    {
        LockedState state(statePath(), LockedState::Mode::Exclusive);
        VM *vm = findVM(state.vms, uuid);
        if (!vm || vm->op != token)
            return failOp(texts, QStringLiteral("The operation was interrupted by another operation on the "
                                                "virtual machine."));
        vm->transition.reset();
        vm->state = target;
        state.save();
    }
    out(QString::fromLatin1(texts.done));
    return 0;
}

int statusCommand(const QString &nameOrUuid)
{
    LockedState state(statePath(), LockedState::Mode::Shared);
    const VM *vm = findVM(state.vms, nameOrUuid);
    if (!vm) {
        err(kNotFound);
        return 255;
    }
    out(QStringLiteral("VM %1 exist %2\n").arg(nameOrUuid, reportedState(*vm, nowMs())));
    return 0;
}

QByteArray jsonString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            escaped += QLatin1String("\\\"");
            break;
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    escaped += u'"';
    return escaped.toUtf8();
}

int listCommand(bool all)
{
    const bool badUtf8 = qEnvironmentVariable("PRLCTL_SIM_BAD_UTF8") == QLatin1String("1");
    LockedState state(statePath(), LockedState::Mode::Shared);
    const qint64 now = nowMs();
    // Written by hand: prlctl's key order (uuid, status, ip_configured, name) is
    // kept, which QJsonObject's sorted keys would not.
    QByteArray json = "[";
    bool first = true;
    for (const VM &vm : std::as_const(state.vms)) {
        const QString status = reportedState(vm, now);
        if (!all && status == QLatin1String("stopped"))
            continue;
        QByteArray name = jsonString(vm.name);
        if (badUtf8 && first)
            name.insert(name.size() - 1, QByteArray("\x20\xF0\x9F\x98\xFF"));
        json += first ? "\n" : ",\n";
        json += "    {\n";
        json += "        \"uuid\": " + jsonString(QLatin1Char('{') + vm.uuid + QLatin1Char('}')) + ",\n";
        json += "        \"status\": " + jsonString(status) + ",\n";
        json += "        \"ip_configured\": " +
                jsonString(status == QLatin1String("running") ? vm.ip : QStringLiteral("-")) + ",\n";
        json += "        \"name\": " + name + "\n";
        json += "    }";
        first = false;
    }
    json += first ? "]\n" : "\n]\n";
    writeOut(json);
    return 0;
}

int adminCommand(const QStringList &args)
{
    const QString &command = args.first();
    if (command == QLatin1String("sim-reset") && args.size() == 1) {
        LockedState state(statePath(), LockedState::Mode::ExclusiveNoLoad);
        state.vms = demoSet();
        state.save();
        out(QStringLiteral("Restored the demo set of %1 VMs in %2\n").arg(state.vms.size()).arg(statePath()));
        return 0;
    }
    if (command == QLatin1String("sim-seed") && args.size() == 2) {
        bool ok = false;
        const int n = args.at(1).toInt(&ok);
        if (!ok || n < 0 || n > 50000)
            return usageError(QStringLiteral("sim-seed takes a count from 0 to 50000"));
        LockedState state(statePath(), LockedState::Mode::ExclusiveNoLoad);
        state.vms = generatedSet(n);
        state.save();
        out(QStringLiteral("Seeded %1 VMs in %2\n").arg(n).arg(statePath()));
        return 0;
    }
    if (command == QLatin1String("sim-set") && args.size() == 3) {
        const QString &wanted = args.at(2);
        const QStringList states = {QStringLiteral("running"), QStringLiteral("stopped"), QStringLiteral("suspended"),
                                    QStringLiteral("paused")};
        if (!states.contains(wanted))
            return usageError(QStringLiteral("sim-set takes running, stopped, suspended or paused"));
        LockedState state(statePath(), LockedState::Mode::Exclusive);
        VM *vm = findVM(state.vms, args.at(1));
        if (!vm) {
            err(kNotFound);
            return 255;
        }
        vm->transition.reset();
        vm->state = wanted;
        vm->op = QUuid::createUuid().toString(QUuid::WithoutBraces);
        state.save();
        return 0;
    }
    return usageError(QStringLiteral("wrong arguments for %1").arg(command));
}

// What the command line asks for, checked before any knob takes effect.
struct VmCommand {
    QString knobName; // status, start, stop, kill, restart, suspend, resume, list
    std::optional<Op> op;
    QString target;
    bool all = false;
};

std::optional<VmCommand> parseVmCommand(const QStringList &args, QString *why)
{
    const QString &command = args.first();
    VmCommand parsed;
    parsed.knobName = command;
    if (command == QLatin1String("list")) {
        bool json = false;
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &a = args.at(i);
            if (a == QLatin1String("-a") || a == QLatin1String("--all"))
                parsed.all = true;
            else if (a == QLatin1String("-j") || a == QLatin1String("--json"))
                json = true;
            else {
                *why = QStringLiteral("unknown option for list: %1").arg(a);
                return std::nullopt;
            }
        }
        if (!json) {
            *why = QStringLiteral("only the JSON listing (-j) is simulated");
            return std::nullopt;
        }
        return parsed;
    }
    const bool known = command == QLatin1String("status") || command == QLatin1String("start") ||
                       command == QLatin1String("stop") || command == QLatin1String("restart") ||
                       command == QLatin1String("suspend") || command == QLatin1String("resume");
    if (!known) {
        *why = QStringLiteral("unknown command: %1").arg(command);
        return std::nullopt;
    }
    const bool kill = command == QLatin1String("stop") && args.size() == 3 && args.at(2) == QLatin1String("--kill");
    if (args.size() != 2 && !kill) {
        *why =
            QStringLiteral("%1 takes one VM name%2")
                .arg(command, command == QLatin1String("stop") ? QStringLiteral(" and optionally --kill") : QString());
        return std::nullopt;
    }
    parsed.target = args.at(1);
    if (command == QLatin1String("start"))
        parsed.op = Op::Start;
    else if (command == QLatin1String("restart"))
        parsed.op = Op::Restart;
    else if (command == QLatin1String("suspend"))
        parsed.op = Op::Suspend;
    else if (command == QLatin1String("resume"))
        parsed.op = Op::Resume;
    else if (kill) {
        parsed.op = Op::Kill;
        parsed.knobName = QStringLiteral("kill");
    } else if (command == QLatin1String("stop"))
        parsed.op = Op::Stop;
    return parsed;
}

int run(const QStringList &args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString &command = args.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        writeOut(kHelp);
        return 0;
    }
    if (command.startsWith(QLatin1String("sim-")))
        return adminCommand(args);

    QString why;
    const std::optional<VmCommand> parsed = parseVmCommand(args, &why);
    if (!parsed)
        return usageError(why);

    if (qEnvironmentVariable("PRLCTL_SIM_WARNING") == QLatin1String("1"))
        err(QString::fromLatin1(kWarning));
    sleepMs(knobMs("PRLCTL_SIM_DELAY_MS", 0));
    if (knobNames("PRLCTL_SIM_HANG", parsed->knobName)) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (knobNames("PRLCTL_SIM_FAIL", parsed->knobName)) {
        err(QStringLiteral("prlctl-sim: simulated failure of %1\n").arg(parsed->knobName));
        return 1;
    }

    if (parsed->op)
        return powerCommand(*parsed->op, parsed->target);
    if (command == QLatin1String("status"))
        return statusCommand(parsed->target);
    return listCommand(parsed->all);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    try {
        return run(args);
    } catch (const SimError &error) {
        err(QStringLiteral("prlctl-sim: %1\n").arg(error.message));
        return 1;
    }
}
