// SPDX-License-Identifier: MIT
#include "SimState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sim {

namespace {

// The states a VM may be stored in or be heading for. Words such as "starting" are not among them:
// reportedState() derives those from a running transition.
const QStringList kRestingStates = {QStringLiteral("running"), QStringLiteral("stopped"), QStringLiteral("suspended"),
                                    QStringLiteral("paused")};
// reportedState() tests for each of these except "restart", which is its last case. A new kind
// needs a branch there too, or it would be reported like a restart.
const QStringList kTransitionKinds = {QStringLiteral("start"), QStringLiteral("resume"), QStringLiteral("stop"),
                                      QStringLiteral("restart"), QStringLiteral("suspend")};

QString stripBraces(QString text)
{
    // A UUID with hyphens has 36 characters, 38 with braces. Any other text comes back unchanged.
    if (text.size() == 38 && text.startsWith(u'{') && text.endsWith(u'}'))
        return text.mid(1, 36);
    return text;
}

VM makeVM(const char *uuid, const char *name, const char *state, const char *ip)
{
    VM vm;
    vm.uuid = QString::fromLatin1(uuid);
    vm.name = QString::fromUtf8(name);
    vm.state = QString::fromLatin1(state);
    vm.ip = QString::fromLatin1(ip);
    return vm;
}

QJsonObject toJson(const VM &vm)
{
    QJsonObject object{{QStringLiteral("uuid"), vm.uuid},
                       {QStringLiteral("name"), vm.name},
                       {QStringLiteral("state"), vm.state},
                       {QStringLiteral("ip"), vm.ip}};
    // Written only when set; fromJson() reads a missing "op" or "transition" as none.
    if (!vm.op.isEmpty())
        object.insert(QStringLiteral("op"), vm.op);
    if (vm.transition) {
        // JSON numbers are doubles. Milliseconds since 1970 are around 1.7e12, far below 2^53, so
        // the times survive the round trip exactly.
        object.insert(QStringLiteral("transition"),
                      QJsonObject{{QStringLiteral("kind"), vm.transition->kind},
                                  {QStringLiteral("target"), vm.transition->target},
                                  {QStringLiteral("since"), double(vm.transition->since)},
                                  {QStringLiteral("until"), double(vm.transition->until)}});
    }
    return object;
}

// A missing key fails like a value of the wrong type, and out is then left untouched.
bool readString(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// One bad field rejects the whole entry, which makes load() refuse the file rather than carry on
// with a half-read VM.
std::optional<VM> fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    VM vm;
    if (!readString(object, "uuid", vm.uuid) || !readString(object, "name", vm.name) ||
        !readString(object, "state", vm.state) || !readString(object, "ip", vm.ip))
        return std::nullopt;
    // QUuid also parses the form with braces, so the length check is what insists on the bare 36
    // characters.
    if (QUuid::fromString(vm.uuid).isNull() || vm.uuid.size() != 36 || !kRestingStates.contains(vm.state))
        return std::nullopt;
    // findVM() lowers the case of what it is given and compares exactly, so stored UUIDs have to
    // be lower case.
    vm.uuid = vm.uuid.toLower();
    if (object.contains(QLatin1String("op")) && !readString(object, "op", vm.op))
        return std::nullopt;
    if (object.contains(QLatin1String("transition"))) {
        const QJsonValue t = object.value(QLatin1String("transition"));
        if (!t.isObject())
            return std::nullopt;
        const QJsonObject tobject = t.toObject();
        Transition transition;
        if (!readString(tobject, "kind", transition.kind) || !readString(tobject, "target", transition.target) ||
            !tobject.value(QLatin1String("since")).isDouble() || !tobject.value(QLatin1String("until")).isDouble())
            return std::nullopt;
        // The target must be a resting state because settle() copies it into state.
        if (!kTransitionKinds.contains(transition.kind) || !kRestingStates.contains(transition.target))
            return std::nullopt;
        transition.since = qint64(tobject.value(QLatin1String("since")).toDouble());
        transition.until = qint64(tobject.value(QLatin1String("until")).toDouble());
        vm.transition = transition;
    }
    return vm;
}

} // namespace

// Wall-clock time, because the times of a transition are stored in the file and compared by later
// processes.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Works out the state from the clock without changing the VM, so a reader needs no write access.
// For a restart from 1000 to 5000 it gives "stopping" before 3000, "starting" up to 4999 and the
// target from 5000 on.
QString reportedState(const VM &vm, qint64 now)
{
    if (!vm.transition)
        return vm.state;
    const Transition &t = *vm.transition;
    if (now >= t.until)
        return t.target;
    if (t.kind == QLatin1String("start"))
        return QStringLiteral("starting");
    if (t.kind == QLatin1String("resume"))
        return QStringLiteral("resuming");
    if (t.kind == QLatin1String("stop"))
        return QStringLiteral("stopping");
    if (t.kind == QLatin1String("suspend"))
        return QStringLiteral("suspending");
    // A restart stops the guest, then boots it again.
    return now < t.since + (t.until - t.since) / 2 ? QStringLiteral("stopping") : QStringLiteral("starting");
}

// Makes a finished transition permanent. It uses the same limit as reportedState(), so settling
// does not change what is reported. The op field is left alone.
void settle(VM &vm, qint64 now)
{
    if (vm.transition && now >= vm.transition->until) {
        vm.state = vm.transition->target;
        vm.transition.reset();
    }
}

// A VM whose time is up counts as resting even if settle() has not yet removed its transition.
bool isResting(const VM &vm, qint64 now) { return !vm.transition || now >= vm.transition->until; }

QList<VM> demoSet()
{
    return {
        makeVM("3b8f2c1e-6d4a-4f5b-9a7e-1c2d3e4f5a01", "Ubuntu Linux Server", "running", "10.211.55.3"),
        makeVM("7a1e9d42-3c5b-4e8f-a6d1-2b3c4d5e6f02", "Windows 11", "running", "10.211.55.4"),
        makeVM("c4d2a9b7-8e1f-4a3c-b5d6-3c4d5e6f7a03", "Debian 12 Mail", "suspended", "10.211.55.5"),
        makeVM("5e6f7a8b-9c0d-4e1f-8a2b-4d5e6f7a8b04", "Fedora Workstation", "stopped", "10.211.55.6"),
        makeVM("9f0a1b2c-3d4e-4f5a-9b6c-5e6f7a8b9c05", "Arch Dev", "running", "10.211.55.7"),
        makeVM("2d3e4f5a-6b7c-4d8e-9f0a-6f7a8b9c0d06", "Ubuntu 24.04 Build", "stopped", "10.211.55.8"),
        makeVM("e1f2a3b4-c5d6-4e7f-8a9b-7a8b9c0d1e07", "macOS Sonoma", "stopped", "10.211.55.9"),
        makeVM("0b1c2d3e-4f5a-4b6c-8d7e-8b9c0d1e2f08", "Alpine Edge", "stopped", "10.211.55.10"),
    };
}

// Nothing here is random: the same n gives the same VMs, and a larger n only adds to the end of
// the list.
QList<VM> generatedSet(int n)
{
    // One prefix per operating-system group the program knows, "macos" standing
    // for Other.
    static const std::array<const char *, 13> prefixes = {"windows", "ubuntu",  "debian", "fedora", "centos",
                                                          "alpine",  "oracle",  "rocky",  "alma",   "arch",
                                                          "gentoo",  "freebsd", "macos"};
    // Half running, the rest mostly stopped, a few suspended or paused.
    static const std::array<const char *, 10> states = {"running",   "stopped", "running", "stopped", "running",
                                                        "suspended", "running", "stopped", "running", "paused"};
    // A version 5 UUID is a hash of namespace and name. Changing this constant would change the
    // UUID of every generated VM.
    const QUuid ns(QStringLiteral("{6f1c9a52-0d3e-4b7a-9c2f-5e8d1a4b7c30}"));
    QList<VM> vms;
    vms.reserve(n);
    for (int i = 0; i < n; ++i) {
        VM vm;
        // The running number makes each name unique: i = 0 gives "windows-0001" and i = 13, the
        // next Windows, "windows-0014".
        vm.name = QStringLiteral("%1-%2")
                      .arg(QLatin1String(prefixes[size_t(i) % prefixes.size()]))
                      .arg(i + 1, 4, 10, QLatin1Char('0'));
        vm.uuid = QUuid::createUuidV5(ns, vm.name).toString(QUuid::WithoutBraces);
        // 10 states and 13 prefixes share no factor, so each group meets every state, and the
        // pairs repeat only after 130 VMs.
        vm.state = QLatin1String(states[size_t(i) % states.size()]);
        vm.ip = QStringLiteral("10.211.%1.%2").arg(55 + i / 250).arg(2 + i % 250);
        vms.append(vm);
    }
    return vms;
}

// An exact name, case included, wins over a UUID. The pointer leads into the list and is good only
// until the list is changed.
VM *findVM(QList<VM> &vms, const QString &nameOrUuid)
{
    for (VM &vm : vms) {
        if (vm.name == nameOrUuid)
            return &vm;
    }
    const QString uuid = stripBraces(nameOrUuid).toLower();
    if (uuid.size() != 36)
        return nullptr;
    for (VM &vm : vms) {
        if (vm.uuid == uuid)
            return &vm;
    }
    return nullptr;
}

QString defaultStatePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/prlctl-sim/state.json");
}

// The lock is held from here to the destructor, so under Exclusive no other process using it can
// come between reading and save(). The destructor does not save; changes are lost unless the
// caller does.
LockedState::LockedState(const QString &statePath, Mode mode) : m_path(statePath)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw SimError{QStringLiteral("cannot create the folder %1").arg(folder)};
    // Leaves vms empty and never reads the file, so a malformed one cannot throw here and can be
    // replaced with save().
    if (mode == Mode::ExclusiveNoLoad) {
        lock(true);
        return;
    }
    lock(mode == Mode::Exclusive);
    if (load())
        return;
    if (mode == Mode::Shared) {
        // Seeding writes: trade the shared lock for an exclusive one and look
        // again, another process may have seeded meanwhile.
        unlock();
        lock(true);
        if (load())
            return;
    }
    // Reached only with the exclusive lock, either asked for at the start or taken just above, so
    // two processes cannot both seed.
    vms = demoSet();
    save();
}

LockedState::~LockedState() { unlock(); }

void LockedState::lock(bool exclusive)
{
    // The lock sits on a file of its own because save() replaces the state file by renaming. A
    // lock on the state file would stay with the replaced one, and the next process would lock the
    // new one beside it.
    const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // after this process closed its own.
    m_fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw SimError{QStringLiteral("cannot open the lock file %1: %2")
                           .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)))};
    int rc;
    do {
        // Waits until the lock is free; a signal may interrupt the wait, which is then simply
        // taken up again.
        rc = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        throw SimError{QStringLiteral("cannot lock %1: %2")
                           .arg(QFile::decodeName(lockPath), QString::fromLocal8Bit(std::strerror(errno)))};
}

void LockedState::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the only descriptor releases the lock
        // Makes a second call do nothing, as when the destructor runs after the constructor has
        // already unlocked.
        m_fd = -1;
    }
}

// False means that nothing is stored yet and the caller may seed. A damaged file throws instead,
// so the demo set never overwrites it unasked.
bool LockedState::load()
{
    QFile file(m_path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw SimError{QStringLiteral("cannot read the state file %1: %2").arg(m_path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return false; // an empty file (e.g. made with touch) counts as not seeded
                      // yet
    const auto unreadable = [this](const QString &why) {
        return SimError{QStringLiteral("the state file %1 is unreadable (%2); "
                                       "run \"prlctl-sim sim-reset\" to restore the demo VMs")
                            .arg(m_path, why)};
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw unreadable(error.errorString());
    const QJsonValue list = document.object().value(QLatin1String("vms"));
    if (!document.isObject() || !list.isArray())
        throw unreadable(QStringLiteral("no \"vms\" array"));
    vms.clear();
    for (const auto &value : list.toArray()) {
        std::optional<VM> vm = fromJson(value);
        // The entries before this one have all been appended, so the size of vms is the zero-based
        // index of the bad one.
        if (!vm)
            throw unreadable(QStringLiteral("VM entry %1 is malformed").arg(vms.size()));
        vms.append(*vm);
    }
    return true;
}

// Needs the exclusive lock, since it replaces the whole file with what vms holds.
void LockedState::save()
{
    QJsonArray list;
    for (const VM &vm : vms)
        list.append(toJson(vm));
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("vms"), list}}).toJson();
    QSaveFile file(m_path);
    // QSaveFile writes to a temporary file and puts it in place on commit(). If an earlier step
    // fails, commit() is not reached and the old state file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SimError{QStringLiteral("cannot write the state file %1: %2").arg(m_path, file.errorString())};
}

} // namespace sim
