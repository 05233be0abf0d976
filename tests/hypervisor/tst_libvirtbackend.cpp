// SPDX-License-Identifier: MIT
// The libvirt backend against libvirt's own test driver: it runs inside the client library,
// needs no daemon, and keeps its state for as long as one connection lives.
#include "app/Notifications.h"
#include "app/Preferences.h"
#include "fixtures/EnvironmentOverride.h"
#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"

#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef VIREO_HAVE_LIBVIRT

#include "core/Logging.h"
#include "hypervisor/CredentialPrompt.h"
#include "hypervisor/libvirt/LibvirtAuth.h"
#include "hypervisor/libvirt/LibvirtBackend.h"

#include <QThread>

// Runs the libvirt backend, both alone and under the controller, against domains held in this
// process or a socket that accepts and stays silent. Helpers supply fixture connections, a second
// client on the shared default driver, a credential provider, a log capture and a main-thread
// lateness meter. Backend calls are coroutines: small wrappers store their results through
// pointers, and waitFor drives them to their end, while changes that arrive by events are awaited
// with the QTRY macros. VMStatus is made a metatype because data tables carry it as a column.
// Where libvirt is not built in, a class of the same name with one skipped test takes the place of
// all this.
Q_DECLARE_METATYPE(VMStatus)

#include <libvirt/libvirt.h>
#include <libvirt/virterror.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

// A controller on the fixture; no status timer to speak of, a short pause after actions.
struct LibvirtHarness {
    explicit LibvirtHarness(QString uri = fixtureURI())
    {
        test.env.hypervisor = HypervisorChoice::libvirt(std::move(uri));
        // With the timer an hour away, a status seen in a test comes from the start-up pass, an
        // explicit refresh, the follow-up of a power action or an event. Tests that count on
        // events alone depend on this.
        test.env.statusInterval = std::chrono::hours(1);
        test.env.powerActionPause = std::chrono::milliseconds(10);
        // The folder is a path inside the test's own temporary directory, so a virt-manager or
        // GNOME Boxes installed on the machine does not change what the controller offers.
        test.env.programFolders = {test.temp->filePath(QStringLiteral("no-programs"))};
    }
    // Stores the servers first and builds the controller after, so that it starts with them in
    // place. The reference stays valid until the next call of this method or until vm is reset;
    // tests that reset vm must not use it afterwards.
    VireoVMController &controller(const QList<ServerDefinition> &servers = {})
    {
        test.storeServers(servers);
        vm = std::make_unique<VireoVMController>(test.env);
        return *vm;
    }
    TestEnvironment test;
    // Declared after test so that it is destroyed before it: the controller goes while the
    // environment it was built from still exists.
    std::unique_ptr<VireoVMController> vm;
};

// Compares names exactly and returns the first match, or null. The pointer points into the list
// passed in, so it may be used only while that list lives unchanged; tests look the domain up
// again after each change.
const ParallelsVM *findVM(const QList<ParallelsVM> &vms, const QString &name)
{
    for (const ParallelsVM &vm : vms)
        if (vm.name == name)
            return &vm;
    return nullptr;
}

// libvirt's own message for starting a domain that is already running, asked directly.
QString messageForStartingRunningDomain()
{
    // A connection of its own on the same fixture, where web-ubuntu is already running. The
    // failure provoked here leaves the domains of the harness untouched.
    virConnectPtr c = virConnectOpen(fixtureURI().toUtf8().constData());
    virDomainPtr d = virDomainLookupByName(c, "web-ubuntu");
    const int result = virDomainCreate(d);
    // Copied before anything else is called: libvirt keeps only the last error of the thread, and
    // the two calls that release the handles reset it.
    const QString message = QString::fromUtf8(virGetLastErrorMessage());
    virDomainFree(d);
    virConnectClose(c);
    // An empty result means that the start unexpectedly succeeded, which the caller checks before
    // it compares any message.
    return result < 0 ? message : QString();
}

// A power action run on a backend directly, beside the controller (as another client
// would): the change reaches the controller only through the backend's events.
QCoro::Task<> runBesides(HypervisorBackend *backend, ServerDefinition server, PowerAction action, Outcome<QString> *out)
{
    *out = co_await backend->power(server, action);
}

// A connection of the test's own to libvirt's shared default test driver: every
// connection to test:///default in a process sees the same domains and their events.
class DefaultDriver {
public:
    // The open can fail and leave a null handle. The destructor then has nothing to close, and a
    // test notices through define, which returns an empty UUID.
    DefaultDriver() : m_connection(virConnectOpen("test:///default")) {}
    ~DefaultDriver()
    {
        if (m_connection)
            virConnectClose(m_connection);
    }
    // The object owns one reference to the connection; a copy would close the same handle a second
    // time.
    DefaultDriver(const DefaultDriver &) = delete;
    DefaultDriver &operator=(const DefaultDriver &) = delete;

    // Defines an inactive domain; its UUID, or empty.
    QString define(const QString &name)
    {
        // The name is put in as it is, so it must contain no XML markup characters. Memory without
        // a unit counts in KiB, so 65536 stands for 64 MiB. As no UUID is given, libvirt generates
        // one, which is why the caller gets it back.
        const QByteArray xml = QStringLiteral("<domain type='test'><name>%1</name><memory>65536</memory>"
                                              "<os><type>hvm</type></os></domain>")
                                   .arg(name)
                                   .toUtf8();
        virDomainPtr domain = virDomainDefineXML(m_connection, xml.constData());
        if (!domain)
            return {};
        // The buffer length libvirt prescribes covers the 36 characters of a UUID in text form and
        // the closing null.
        char uuid[VIR_UUID_STRING_BUFLEN] = {};
        virDomainGetUUIDString(domain, uuid);
        // Gives back the handle only; the domain stays defined in the shared driver until undefine
        // removes it.
        virDomainFree(domain);
        return QString::fromLatin1(uuid);
    }
    bool rename(const QString &from, const QString &to)
    {
        // The temporary UTF-8 bytes of the new name live until the end of the full expression, so
        // the pointer is valid throughout the call. The last argument is the flags, of which none
        // are set.
        return withDomain(from, [&](virDomainPtr d) { return virDomainRename(d, to.toUtf8().constData(), 0); });
    }
    bool undefine(const QString &name)
    {
        return withDomain(name, [](virDomainPtr d) { return virDomainUndefine(d); });
    }
    // Destroy in libvirt's sense: the domain is switched off at once, while its definition stays.
    // A persistent domain is therefore still there to be undefined afterwards.
    bool destroy(const QString &name)
    {
        return withDomain(name, [](virDomainPtr d) { return virDomainDestroy(d); });
    }
    bool exists(const QString &name)
    {
        // The callback does nothing and reports success, so the result depends only on whether the
        // lookup found the name.
        return withDomain(name, [](virDomainPtr) { return 0; });
    }

private:
    // Looks the domain up anew for each call, hands the handle to the callback and frees it
    // afterwards; the callback must not keep it. An unknown name gives false without calling back,
    // and so does any result other than 0, libvirt's value for success in the calls made here.
    bool withDomain(const QString &name, const std::function<int(virDomainPtr)> &call)
    {
        virDomainPtr domain = virDomainLookupByName(m_connection, name.toUtf8().constData());
        if (!domain)
            return false;
        const int result = call(domain);
        virDomainFree(domain);
        return result == 0;
    }
    virConnectPtr m_connection;
};

// A failed check inside this helper marks the running test as failed but returns only from the
// helper, so the calling test continues. The folder may be one that does not exist yet, as the
// callers pass plain paths below a temporary directory.
void writeProgram(const QString &folder, const QString &name)
{
    QVERIFY(!writeExecutableFile(folder + QLatin1Char('/') + name, "#!/bin/sh\nexit 0\n").isEmpty());
}

// A unix socket that takes connections into its backlog and never answers: a daemon that
// hangs after accepting, as far as a client can tell. Given closeAfter, it closes itself
// then from a thread of its own, so that a test whose main thread is stuck behind such a
// call ends (and fails on what it measured) instead of hanging with it.
class SilentListener {
public:
    // Each step that fails leaves m_fd at -1, and listening() then gives false, so a test has to
    // check that before it relies on the socket. A closeAfter of zero, the default, starts no
    // watchdog thread.
    explicit SilentListener(const QString &path, std::chrono::milliseconds closeAfter = {})
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for its closing null, which comes from the zeroed structure.
        // With the 108 bytes Linux gives sun_path, a name of 107 bytes still fits and one of 108
        // is refused.
        if (name.size() >= qsizetype(sizeof(address.sun_path)))
            return;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Listening is tried only when the bind succeeded. From then on the kernel completes
        // connections into the backlog without an accept, so a client's connect succeeds and its
        // wait for the first reply is what hangs.
        if (m_fd >= 0 &&
            (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0 && closeAfter.count() > 0) {
            // Started as the last step of the constructor, when the descriptor and the flags are
            // set. The thread holds a pointer to this object, so the object must stay where it is
            // and the destructor must join the thread.
            m_watchdog = std::thread([this, closeAfter] {
                std::unique_lock lock(m_mutex);
                // Gives false only when the time has run out with m_ending still unset. The
                // predicate also covers a wake-up without cause and an end that was announced
                // before the wait began. The mutex is held again on return, as closeLocked needs.
                if (!m_wake.wait_for(lock, closeAfter, [this] { return m_ending; })) {
                    m_closedEarly = true;
                    closeLocked();
                }
            });
        }
    }
    ~SilentListener()
    {
        {
            // The lock is confined to this inner block. The watchdog has to take the same mutex to
            // return from its wait, so joining it with the lock still held would leave both
            // threads waiting for each other.
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        // Without closeAfter there is no thread, and joining a default-constructed std::thread
        // would throw.
        if (m_watchdog.joinable())
            m_watchdog.join();
        // Closing resets the connections still waiting, which ends the calls stuck on them.
        std::lock_guard lock(m_mutex);
        // Does nothing when the watchdog has already closed the socket.
        closeLocked();
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    bool listening() const
    {
        std::lock_guard lock(m_mutex);
        return m_fd >= 0;
    }
    // Whether a client has connected (a connection waits in the backlog).
    bool reached() const
    {
        std::lock_guard lock(m_mutex);
        // A listening socket polls as readable while a connection waits to be accepted. The
        // timeout of 0 makes this a look rather than a wait, and since nothing is accepted,
        // looking does not use the connection up. A closed socket is ruled out before poll is
        // reached.
        pollfd entry{m_fd, POLLIN, 0};
        return m_fd >= 0 && ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
    }
    // Whether closeAfter passed before the listener went.
    bool closedEarly() const
    {
        std::lock_guard lock(m_mutex);
        return m_closedEarly;
    }

private:
    // The caller must hold m_mutex. Setting the descriptor to -1 makes a second call harmless;
    // otherwise it could close an unrelated file that has been given the same number since.
    void closeLocked()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Guards the descriptor and both flags, which the test's thread and the watchdog share. It is
    // mutable so that the const queries can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_watchdog;
    bool m_ending = false;
    bool m_closedEarly = false;
    int m_fd = -1;
};

// Answers credential requests as the test says, and notes what was asked and on which thread.
class FakeCredentialProvider : public CredentialProvider {
public:
    // In the mode never, the request is kept without an answer, so only the asking side can end
    // it, which it does by withdrawing the request.
    enum class Mode { answer, decline, never };
    Mode mode = Mode::answer;
    QStringList answers; // given out one per question, in order over all requests
    QList<CredentialQuestion> asked;
    int requests = 0;
    int offMainThread = 0;
    int withdrawn = 0;
    // Unanswered requests are kept alive here, so that their withdrawn signal can still arrive and
    // a test can look at pending() afterwards.
    QList<std::shared_ptr<CredentialRequest>> held;

    void ask(std::shared_ptr<CredentialRequest> request) override
    {
        ++requests;
        // The application object belongs to the main thread, so its thread is the reference for
        // where a request must arrive. The count is checked at the end of the test instead of
        // failing here, inside a callback.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThread;
        asked += request->questions();
        switch (mode) {
        case Mode::answer: {
            QStringList these;
            // Gives exactly as many answers as there are questions and fills up with empty strings
            // once the list has run out. With the answers "ada" and a password, two requests of
            // one question each receive first the name and then the password.
            for (qsizetype i = 0; i < request->questions().size(); ++i)
                these << (answers.isEmpty() ? QString() : answers.takeFirst());
            request->answer(these);
            break;
        }
        case Mode::decline:
            request->decline();
            break;
        case Mode::never:
            // Connected before the request is moved into held, after which the local pointer is
            // null. The lambda uses this provider, so the provider must outlive the signal.
            QObject::connect(request.get(), &CredentialRequest::withdrawn, [this] { ++withdrawn; });
            held.append(std::move(request));
            break;
        }
    }
};

// Everything our categories log while it lives, at every level.
class LogCapture {
public:
    // Only one instance may live at a time, since the destination is a static pointer. It is set
    // before the handler is installed, so the first message already finds it. Captured messages
    // are not passed on to the previous handler and therefore do not show in the test's output.
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kVerboseLoggingRules));
        s_text = &m_text;
        // Workers log too: every message is added under one lock.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            std::lock_guard lock(s_mutex);
            // A worker may have entered the handler just before the previous one was put back; by
            // the time it gets the lock the text may be gone, and the message is then dropped.
            if (s_text)
                s_text->append(message + QLatin1Char('\n'));
        });
    }
    ~LogCapture()
    {
        // The order matters: first no new message is directed here, then the pointer is cleared
        // under the lock. A worker that is still inside the handler either finishes its append
        // before m_text is destroyed or finds null.
        qInstallMessageHandler(m_previous);
        {
            std::lock_guard lock(s_mutex);
            s_text = nullptr;
        }
        QLoggingCategory::setFilterRules(QString());
    }
    QString text() const
    {
        std::lock_guard lock(s_mutex);
        return m_text;
    }

private:
    static inline std::mutex s_mutex;
    // Static because Qt takes a plain function pointer as its message handler, and a lambda
    // converts to one only when it captures nothing.
    static inline QString *s_text = nullptr;
    QString m_text;
    QtMessageHandler m_previous = nullptr;
};

// A separate fixture whose connection asks for a user name and a password before it opens, unlike
// the domains fixture, which opens without questions.
QString authFixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/auth.xml");
}

// A 20 ms timer on the main thread and the most any of its ticks came late: a main thread
// that waits on anything shows here, also while it is still waiting.
class TickLateness {
public:
    static constexpr qint64 kInterval = 20;
    TickLateness()
    {
        // Qt's default timer type may shift a timeout by some 5 percent to group wake-ups; the
        // precise type keeps to milliseconds, so what is measured is the event loop and not the
        // timer.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_timer.start(int(kInterval));
    }
    // Counts the gap that is still open as well as the finished ones. With the last tick at 100 ms
    // and the clock at 180 ms, it reports 180 - 100 - 20 = 60 ms, although the late tick has not
    // come yet. A caller on a thread that was just blocked therefore sees the delay at once.
    qint64 worst() const { return std::max(m_worst, m_clock.elapsed() - m_last - kInterval); }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        // Measured from the previous tick and not from a fixed schedule, so one long stall counts
        // once and does not add to the ticks after it. Ticks at 100 and 125 ms give 5 ms. The
        // first tick is measured from the start of the clock.
        m_worst = std::max(m_worst, now - m_last - kInterval);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// The threads of this process; -1 where the system does not list them.
int threadCount()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    // Linux has one directory per thread under this path. The count covers every thread of the
    // process, those started by libvirt and Qt included, so tests compare it with an earlier count
    // and not with a fixed number.
    return int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The server is taken by value because a coroutine keeps such parameters in its own frame, where
// they outlast the caller's expression. The list must live until the task has ended. The backend
// pointer is not used again after the call has been made, so the backend may be destroyed while
// this frame waits.
QCoro::Task<> collectStatus(LibvirtBackend *backend, ServerDefinition server, QList<VMStatus> *out)
{
    out->append(co_await backend->status(server));
}

// Appends one entry per finished call: an empty string for success and the error text otherwise.
// The number of entries thus tells how many calls have ended, whatever their outcome.
QCoro::Task<> collectListing(LibvirtBackend *backend, QList<QString> *errors)
{
    const Outcome<QList<ParallelsVM>> vms = co_await backend->listVMs();
    errors->append(vms ? QString() : vms.errorDescription());
}

// Same convention as collectListing. The action is fixed to a start, since the tests that use it
// only care about how the call ends.
QCoro::Task<> collectPower(LibvirtBackend *backend, ServerDefinition server, QList<QString> *errors)
{
    const Outcome<QString> done = co_await backend->power(server, PowerAction::start);
    errors->append(done ? QString() : done.errorDescription());
}

// Writes an optional, so that a probe which has not ended yet can be told from one that ended with
// false.
QCoro::Task<> collectProbe(QString uri, std::chrono::milliseconds limit, std::optional<bool> *out)
{
    *out = (co_await LibvirtBackend::probe(uri, false, limit)).opens;
}

} // namespace

// Each test builds its own backend or harness, so fixture domains start fresh in every data row.
// What is shared by the whole process is the default driver's domains, the credential provider
// with its time limit and the log handler; a test that changes one of these puts it back itself,
// or later tests start from its leftovers.
class TestLibvirtBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode points QStandardPaths at separate locations, which keeps the tests away from the
    // settings of the person running them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void pureMappings_data()
    {
        QTest::addColumn<QString>("osinfoId");
        QTest::addColumn<QString>("group");
        QTest::newRow("ubuntu") << "http://ubuntu.com/ubuntu/22.04"
                                << "Ubuntu";
        QTest::newRow("debian") << "http://debian.org/debian/12"
                                << "Debian";
        // This id contains "win" but not the full word "windows", so a search for the group's own
        // name in the id would miss it.
        QTest::newRow("windows by vendor") << "http://microsoft.com/win/11"
                                           << "Windows";
        QTest::newRow("fedora") << "http://fedoraproject.org/fedora/39"
                                << "Fedora";
        QTest::newRow("centos stream") << "http://centos.org/centos-stream/9"
                                       << "CentOS";
        QTest::newRow("alpine") << "http://alpinelinux.org/alpinelinux/3.19"
                                << "Alpine";
        QTest::newRow("oracle") << "http://oracle.com/ol/9.2"
                                << "Oracle Linux";
        QTest::newRow("rocky") << "http://rockylinux.org/rocky/9"
                               << "Rocky Linux";
        QTest::newRow("alma") << "http://almalinux.org/almalinux/9"
                              << "AlmaLinux";
        QTest::newRow("arch") << "http://archlinux.org/archlinux/rolling"
                              << "Arch Linux";
        QTest::newRow("gentoo") << "http://gentoo.org/gentoo/rolling"
                                << "Gentoo";
        QTest::newRow("freebsd") << "http://freebsd.org/freebsd/14.0"
                                 << "FreeBSD";
        // A vendor without a group of its own falls to "Other" and is not counted among related
        // systems such as CentOS or Rocky Linux.
        QTest::newRow("rhel has no group") << "http://redhat.com/rhel/9.3"
                                           << "Other";
    }
    void pureMappings()
    {
        QFETCH(QString, osinfoId);
        QFETCH(QString, group);
        QCOMPARE(osFamilyForOsinfoId(osinfoId), group);
    }

    void metadataAndStates()
    {
        // As virDomainGetMetadata gives it: the element without its prefix.
        QCOMPARE(osinfoIdFromMetadata(
                     QStringLiteral("<libosinfo>\n  <os id=\"http://debian.org/debian/12\"/>\n</libosinfo>")),
                 QStringLiteral("http://debian.org/debian/12"));
        // Well-formed metadata without an os element and XML that breaks off both give an empty
        // id, not an error, so a domain with unusable metadata can still be listed.
        QCOMPARE(osinfoIdFromMetadata(QStringLiteral("<libosinfo/>")), QString());
        QCOMPARE(osinfoIdFromMetadata(QStringLiteral("<libosinfo><os id=")), QString()); // broken XML

        // Several libvirt states share one status: blocked counts as running, crashed as stopped,
        // and a guest suspended by its own power management as suspended. Shutting down and no
        // state fit none of the three and become unavailable with a text that says why.
        QCOMPARE(statusForDomainState(VIR_DOMAIN_RUNNING), VMStatus::running());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_BLOCKED), VMStatus::running());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_SHUTOFF), VMStatus::stopped());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_CRASHED), VMStatus::stopped());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_PAUSED), VMStatus::suspended());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_PMSUSPENDED), VMStatus::suspended());
        QCOMPARE(statusForDomainState(VIR_DOMAIN_SHUTDOWN), VMStatus::unavailable(QStringLiteral("shutting down")));
        QCOMPARE(statusForDomainState(VIR_DOMAIN_NOSTATE), VMStatus::unavailable(QStringLiteral("no state")));
    }

    void listingGivesEveryDomainSortedAndGrouped()
    {
        LibvirtHarness h;
        VireoVMController &vm = h.controller();
        QVERIFY(waitFor(vm.discoverVMs()));
        QCOMPARE(vm.lastError(), std::nullopt);

        QStringList names;
        for (const ParallelsVM &v : vm.discoveredVMs())
            names << v.name;
        // The order ignores case and compares digits as numbers: VM2 comes before vm10, where a
        // plain comparison of characters would put 1 before 2.
        QCOMPARE(names, QStringList({"db-server", "fedora-look", "paused-box", "search-api", "VM2", "vm10",
                                     "web-ubuntu", "win-build"}));

        // The table covers six of the eight domains. An empty address stands for a domain from
        // which none is expected, which here are the stopped ones.
        struct Expected {
            const char *name, *id, *status, *group, *address;
        };
        const Expected expected[] = {
            {"web-ubuntu", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e01", "running", "Ubuntu", "192.168.122.3"},
            {"db-server", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e02", "stopped", "Debian", ""}, // metadata, not name
            {"win-build", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e03", "stopped", "Windows", ""},
            {"paused-box", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e04", "paused", "Other", "192.168.122.23"},
            {"search-api", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e05", "stopped", "Arch Linux", ""},   // the name rule
            {"fedora-look", "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e06", "stopped", "Rocky Linux", ""}, // metadata wins
        };
        for (const Expected &e : expected) {
            const ParallelsVM *found = findVM(vm.discoveredVMs(), QString::fromUtf8(e.name));
            // Must come before the comparisons, which go through the pointer. The message names
            // the missing domain, as the loop gives no other hint of which entry failed.
            QVERIFY2(found, e.name);
            QCOMPARE(found->id, QString::fromUtf8(e.id));
            QCOMPARE(found->status, QString::fromUtf8(e.status));
            QCOMPARE(found->operatingSystem, QString::fromUtf8(e.group));
            QCOMPARE(found->ipAddress, QString::fromUtf8(e.address));
            // Bundle path and icon have no counterpart for a libvirt domain, and the listing has
            // to leave them unset instead of filling in empty values.
            QCOMPARE(found->bundlePath, std::nullopt);
            QCOMPARE(vm.vmIcon(*found), std::nullopt);
        }
    }

    void integrationFillsInTheDomainUUID()
    {
        LibvirtHarness h;
        ServerDefinition byName = makeServer(QStringLiteral("DB"), QStringLiteral("db-server"));
        VireoVMController &vm = h.controller({byName});
        QVERIFY(waitFor(vm.discoverVMs()));
        // The server was stored with a name only; discovery matched it to the domain of that name
        // and wrote the domain's UUID into it. From then on the UUID can identify the domain even
        // after a rename.
        QCOMPARE(vm.servers().first().vmUUID, QStringLiteral("4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e02"));
        QVERIFY(vm.isIntegrated(*findVM(vm.discoveredVMs(), QStringLiteral("db-server"))));

        // The selection holds the domain ids from the listing. Integrating turns the selected
        // entry into a second server that takes over its name and its address as host.
        vm.setSelectedVMIDs({findVM(vm.discoveredVMs(), QStringLiteral("web-ubuntu"))->id});
        vm.integrateSelectedVMs();
        QCOMPARE(vm.servers().size(), 2);
        QCOMPARE(vm.servers().last().vmName, QStringLiteral("web-ubuntu"));
        QCOMPARE(vm.servers().last().host, QStringLiteral("192.168.122.3"));
        // The test asks for no refresh of the new server, so integrating has to lead to its first
        // status query by itself.
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(vm.servers().last().id), VMStatus::running(), 5000);
    }

    void powerActionsLeadToTheirStates_data()
    {
        QTest::addColumn<QString>("domain");
        // The action travels as an int and is cast back in the test, which spares PowerAction a
        // metatype declaration; VMStatus has one and is stored directly.
        QTest::addColumn<int>("action");
        QTest::addColumn<VMStatus>("before");
        QTest::addColumn<VMStatus>("after");
        const VMStatus running = VMStatus::running(), stopped = VMStatus::stopped(), suspended = VMStatus::suspended();
        QTest::newRow("start a shut-off domain") << "db-server" << int(PowerAction::start) << stopped << running;
        QTest::newRow("start resumes a paused one") << "paused-box" << int(PowerAction::start) << suspended << running;
        QTest::newRow("stop") << "web-ubuntu" << int(PowerAction::stop) << running << stopped;
        // Running before and after, so for this row the status alone proves little; the
        // transitioning state and the missing error show that an action took place.
        QTest::newRow("restart") << "web-ubuntu" << int(PowerAction::restart) << running << running;
        QTest::newRow("force stop") << "web-ubuntu" << int(PowerAction::forceStop) << running << stopped;
        QTest::newRow("force stop a paused one") << "paused-box" << int(PowerAction::forceStop) << suspended << stopped;
        QTest::newRow("suspend") << "web-ubuntu" << int(PowerAction::suspend) << running << suspended;
        QTest::newRow("resume") << "paused-box" << int(PowerAction::resume) << suspended << running;
    }
    void powerActionsLeadToTheirStates()
    {
        QFETCH(QString, domain);
        QFETCH(int, action);
        QFETCH(VMStatus, before);
        QFETCH(VMStatus, after);
        LibvirtHarness h;
        const ServerDefinition server = makeServer(QStringLiteral("S"), domain);
        VireoVMController &vm = h.controller({server});
        // Establishes the starting state first. Without it the status could still be the initial
        // one and the comparison with before would depend on timing.
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(vm.statusFor(server.id), before);

        vm.powerAction(server, PowerAction(action));
        // Checked without returning to the event loop, so powerAction itself must set both the
        // transitioning status and the busy mark before any worker has answered.
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
        QVERIFY(vm.busyServers().contains(server.id));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 5000);
        // The end of the busy mark and the arrival of the final status are separate steps, so each
        // gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), after, 5000);
        QCOMPARE(vm.lastError(), std::nullopt);
    }

    void aLibvirtFailureShowsLibvirtsMessage()
    {
        // The wording is taken from the installed library at run time, as libvirt may phrase it
        // differently between versions or languages. An empty string would mean that the
        // provocation itself had failed.
        const QString expected = messageForStartingRunningDomain();
        QVERIFY(!expected.isEmpty());

        LibvirtHarness h;
        const ServerDefinition server = makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu"));
        VireoVMController &vm = h.controller({server});
        vm.powerAction(server, {QStringLiteral("start"), server.vmName});
        QTRY_VERIFY_WITH_TIMEOUT(vm.lastError().has_value(), 5000);
        QCOMPARE(*vm.lastError(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 5000); // the follow-up query
    }

    void unknownDomainsAndUnreachableConnections()
    {
        {
            LibvirtHarness h;
            const ServerDefinition server = makeServer(QStringLiteral("Gone"), QStringLiteral("not-there"));
            VireoVMController &vm = h.controller({server});
            QVERIFY(waitFor(vm.refreshStatus(server)));
            QCOMPARE(vm.statusFor(server.id).kind(), VMStatus::Case::unavailable);
            // libvirt's own words (the test driver names no domain; QEMU's adds the name).
            QVERIFY2(vm.statusFor(server.id).message().startsWith(QStringLiteral("Domain not found")),
                     qPrintable(vm.statusFor(server.id).message()));
        }
        {
            // The path names no file, so the open itself fails. This is a different route from the
            // block above, where the connection opens and only the domain is missing.
            LibvirtHarness h(QStringLiteral("test:///no/such/fixture.xml"));
            const ServerDefinition server = makeServer(QStringLiteral("S"), QStringLiteral("web-ubuntu"));
            VireoVMController &vm = h.controller({server});
            QVERIFY(waitFor(vm.discoverVMs()));
            QVERIFY(vm.lastError().has_value());
            QVERIFY2(vm.lastError()->contains(QStringLiteral("/no/such/fixture.xml")), qPrintable(*vm.lastError()));
            QCOMPARE(vm.discoveredVMs(), QList<ParallelsVM>());
            QVERIFY(waitFor(vm.refreshStatus(server)));
            // The status has to carry the same text as the failed discovery, so that a server's
            // row and the error message explain the failure in the same words.
            QCOMPARE(vm.statusFor(server.id), VMStatus::unavailable(*vm.lastError()));
        }
    }

    void eventsShowAChangeWithoutAPoll()
    {
        LibvirtHarness h;
        const ServerDefinition server = makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu"));
        VireoVMController &vm = h.controller({server});
        QVERIFY(waitFor(vm.discoverVMs()));
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(vm.statusFor(server.id), VMStatus::running());

        // A change through the same connection, not through the controller: nothing but
        // the lifecycle event can tell it (the timer is an hour away).
        Outcome<QString> done(QString{});
        // Receives everything as parameters and captures nothing: parameters are copied into the
        // coroutine's frame, whereas captures would stay in the lambda object and be lost if that
        // went first.
        auto act = [](HypervisorBackend *backend, ServerDefinition s, Outcome<QString> *out) -> QCoro::Task<> {
            *out = co_await backend->power(s, PowerAction::forceStop);
        };
        // Finishing this call only says that the backend has done its work. The controller did not
        // start the action, so it has no follow-up query of its own pending.
        QVERIFY(waitFor(act(&vm.backend(), server, &done)));
        QVERIFY(done.ok());
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 1000);
        // The same event must also bring the discovered list up to date, which is kept apart from
        // the status of the servers.
        QTRY_COMPARE_WITH_TIMEOUT(findVM(vm.discoveredVMs(), QStringLiteral("web-ubuntu"))->status,
                                  QStringLiteral("stopped"), 1000);
    }

    void aDroppedConnectionIsOpenedAgain()
    {
        LibvirtBackend backend(fixtureURI());
        // Created before the first call, so that the event of the first start is not missed. There
        // is no controller in this test; the signal is read straight from the backend.
        QSignalSpy events(&backend, &HypervisorBackend::vmStateChanged);
        const ServerDefinition db = makeServer(QStringLiteral("DB"), QStringLiteral("db-server"));
        auto statusOf = [](LibvirtBackend *b, ServerDefinition s, VMStatus *out) -> QCoro::Task<> {
            *out = co_await b->status(s);
        };
        auto run = [](LibvirtBackend *b, ServerDefinition s, PowerAction a, Outcome<QString> *out) -> QCoro::Task<> {
            *out = co_await b->power(s, a);
        };
        Outcome<QString> result(QString{});
        VMStatus status;
        QVERIFY(waitFor(run(&backend, db, PowerAction::start, &result)));
        QVERIFY(result.ok());
        QVERIFY(waitFor(statusOf(&backend, db, &status)));
        QCOMPARE(status, VMStatus::running());
        // The start and the status query went through one connection. The count is the base for
        // the comparison after the drop.
        QCOMPARE(backend.connectionsOpened(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 1000);

        // The connection goes as a daemon going away closes it. The next call opens a new
        // one, which for the test driver starts from the fixture again.
        backend.dropConnection();
        QVERIFY(waitFor(statusOf(&backend, db, &status)));
        // Stopped is what proves the new connection: on the old one db-server had been started and
        // would still be running.
        QCOMPARE(status, VMStatus::stopped());
        QCOMPARE(backend.connectionsOpened(), 2);

        // Events come on the new connection too.
        events.clear();
        QVERIFY(waitFor(run(&backend, db, PowerAction::start, &result)));
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 1000);
        // The signal carries the domain's name first and the word for its new state second.
        QCOMPARE(events.last().at(0).toString(), QStringLiteral("db-server"));
        QCOMPARE(events.last().at(1).toString(), QStringLiteral("running"));
    }

    void switchingBackendsKeepsServersAndTheirStoredBytes()
    {
        FakePrlctl prlctl;
        FakePrlctl::Response list;
        list.output = R"([{"uuid":"{p-1}","name":"web-ubuntu","status":"running"}])";
        prlctl.on({"list", "-a", "-j"}, list);
        FakePrlctl::Response running;
        running.output = "VM exists running\n";
        // The pattern answers a status query for any VM with running. That is why the server
        // mac-only, which the list does not contain, shows as running once the test returns to
        // Parallels.
        prlctl.onPattern("'status '*", running);
        TestEnvironment test(prlctl);
        test.env.statusInterval = std::chrono::hours(1);
        const ServerDefinition known = makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu"));
        const ServerDefinition parallelsOnly = makeServer(QStringLiteral("Mac"), QStringLiteral("mac-only"));
        test.storeServers({known, parallelsOnly});

        VireoVMController vm(test.env);
        QCOMPARE(vm.backendTexts().sectionTitle, QStringLiteral("PARALLELS VIRTUAL MACHINES"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(vm.servers().first().vmUUID, QStringLiteral("{p-1}"), 5000);
        vm.setSelectedVMIDs({QStringLiteral("{p-1}")});
        // Taken after discovery has written {p-1} into the first server. Any later difference in
        // the stored bytes would therefore come from the switch of backends.
        const QByteArray storedAfterParallels = test.defaults->values.value(QStringLiteral("serverDefinitions.v2"));

        vm.setHypervisorChoice(HypervisorChoice::libvirt(fixtureURI()));
        QCOMPARE(test.defaults->values.value(QStringLiteral("hypervisorBackend")), QByteArray("libvirt"));
        QCOMPARE(test.defaults->values.value(QStringLiteral("libvirtURI")), fixtureURI().toUtf8());
        QCOMPARE(vm.backendTexts().sectionTitle, QStringLiteral("LIBVIRT VIRTUAL MACHINES"));
        // Selected ids belong to the backend that listed them; {p-1} means nothing to libvirt, so
        // the switch has to empty the selection.
        QCOMPARE(vm.selectedVMIDs(), QSet<QString>());

        QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 8, 5000);
        // The server holds the id {p-1}, which no libvirt domain has, so it is found by its name
        // web-ubuntu. The other server's name is unknown as well, and it becomes unavailable.
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(known.id), VMStatus::running(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(parallelsOnly.id).kind(), VMStatus::Case::unavailable, 5000);
        QVERIFY(vm.statusFor(parallelsOnly.id).message().startsWith(QStringLiteral("Domain not found")));
        // Servers stay as they were: the one Parallels discovery gave its id keeps it (no
        // libvirt domain has that id, so no fill-in), and the stored bytes do not change.
        QCOMPARE(vm.servers().first().vmUUID, QStringLiteral("{p-1}"));
        QCOMPARE(vm.servers().size(), 2);
        QCOMPARE(test.defaults->values.value(QStringLiteral("serverDefinitions.v2")), storedAfterParallels);

        // The next start uses the stored choice, whatever the environment says.
        VireoVMController again(test.env);
        QCOMPARE(again.hypervisorChoice(), HypervisorChoice::libvirt(fixtureURI()));
        QCOMPARE(again.backend().kind(), QStringLiteral("libvirt"));

        // Going back must work without a restart. The list returns to the single Parallels VM, and
        // mac-only gets a status again.
        vm.setHypervisorChoice(HypervisorChoice::parallels());
        QCOMPARE(test.defaults->values.value(QStringLiteral("hypervisorBackend")), QByteArray("parallels"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(parallelsOnly.id), VMStatus::running(), 5000);
    }

    void storedChoiceIsReadStrictly()
    {
        MemoryUserDefaults store;
        QCOMPARE(loadHypervisorChoice(store), std::nullopt);
        // An unknown name counts as no choice, the same as an empty store, and is not replaced by
        // some default.
        store.values.insert(kHypervisorKey, "vmware");
        QCOMPARE(loadHypervisorChoice(store), std::nullopt);
        QVERIFY(saveHypervisorChoice(store, HypervisorChoice::libvirt(QStringLiteral("qemu:///session"))));
        QCOMPARE(loadHypervisorChoice(store), HypervisorChoice::libvirt(QStringLiteral("qemu:///session")));
        QVERIFY(saveHypervisorChoice(store, HypervisorChoice::libvirt()));
        QCOMPARE(loadHypervisorChoice(store), HypervisorChoice::libvirt());
        QVERIFY(saveHypervisorChoice(store, HypervisorChoice::parallels()));
        QCOMPARE(loadHypervisorChoice(store), HypervisorChoice::parallels());
        // The hypervisor choice has keys of its own, and saving it must not create the key under
        // which the servers are kept.
        QVERIFY(!store.values.contains(QStringLiteral("serverDefinitions.v2")));
    }

    void firstStartRule()
    {
        FakePrlctl present;
        // Starts with the opposite of the expected result, so the comparison passes only if pick
        // has really written Parallels.
        HypervisorChoice choice = HypervisorChoice::libvirt();
        auto pick = [](PrlctlRunner runner, HypervisorChoice *out) -> QCoro::Task<> {
            *out = (co_await firstStartChoice(runner.locatePrlctl().has_value(), false,
                                              libvirtProber(std::chrono::milliseconds(1500))))
                       .choice;
        };
        QVERIFY(waitFor(pick(PrlctlRunner(present.candidates()), &choice)));
        QCOMPARE(choice, HypervisorChoice::parallels());

        bool opens = false;
        auto probe = [](QString uri, bool *out) -> QCoro::Task<> {
            *out = (co_await LibvirtBackend::probe(uri, false, std::chrono::milliseconds(1500))).opens;
        };
        QVERIFY(waitFor(probe(QStringLiteral("test:///default"), &opens)));
        QVERIFY(opens);
        // The flag is still true from the probe before, so this one has to write false itself; a
        // probe that wrote nothing would be noticed.
        QVERIFY(waitFor(probe(QStringLiteral("test:///no/such/fixture.xml"), &opens)));
        QVERIFY(!opens);
    }

    void theApplicationButton()
    {
        QTemporaryDir dir;
        const QString both = dir.filePath(QStringLiteral("both"));
        const QString boxesOnly = dir.filePath(QStringLiteral("boxes"));
        writeProgram(both, QStringLiteral("virt-manager"));
        writeProgram(both, QStringLiteral("gnome-boxes"));
        writeProgram(boxesOnly, QStringLiteral("gnome-boxes"));
        const auto limit = std::chrono::milliseconds(120'000);

        LibvirtBackend manager(QStringLiteral("qemu:///session"), limit, {both});
        // With both programs in the folder, virt-manager is preferred. It takes the URI as an
        // argument, while GNOME Boxes is started without any.
        QCOMPARE(manager.applicationCommand(), QStringList({both + "/virt-manager", "--connect", "qemu:///session"}));
        QCOMPARE(manager.texts().applicationLabel, QStringLiteral("Open Virtual Machine Manager"));
        RecordingWorkspace workspace;
        manager.openApplication(workspace, [](std::optional<QString>) {});
        // Starting is handed to the workspace, which here only records the command, so no window
        // opens. The recorded command must be the one applicationCommand announces.
        QCOMPARE(workspace.startedPrograms, QList<QStringList>({manager.applicationCommand()}));

        LibvirtBackend boxes(QStringLiteral("qemu:///session"), limit, {boxesOnly});
        QCOMPARE(boxes.applicationCommand(), QStringList({boxesOnly + "/gnome-boxes"}));
        QCOMPARE(boxes.texts().applicationLabel, QStringLiteral("Open GNOME Boxes"));

        // Boxes knows no system or remote connection; with neither program the button goes.
        LibvirtBackend system(QStringLiteral("qemu:///system"), limit, {boxesOnly});
        QVERIFY(!system.hasApplication());
        LibvirtBackend none(QStringLiteral("qemu:///session"), limit, {dir.filePath(QStringLiteral("empty"))});
        QVERIFY(!none.hasApplication());
        RecordingWorkspace untouched;
        // Opening without a program must start nothing, either as a program or as an application;
        // both records of the workspace are checked.
        none.openApplication(untouched, [](std::optional<QString>) {});
        QVERIFY(untouched.startedPrograms.isEmpty());
        QVERIFY(untouched.openedApplications.isEmpty());
    }

    // With libvirt's default connection, virt-manager is sent to the connection libvirt
    // opened, once it has: the backend learns the URI from the open and says so.
    void theDefaultConnectionsApplicationFollowsTheOpen()
    {
        QTemporaryDir dir;
        const QString programs = dir.filePath(QStringLiteral("programs"));
        writeProgram(programs, QStringLiteral("virt-manager"));
        // No URI is passed to the backend, so libvirt opens whatever this variable names. That
        // lets the test give the default connection a known address.
        EnvironmentOverride defaultURI("LIBVIRT_DEFAULT_URI", fixtureURI().toUtf8());
        LibvirtBackend backend(QString(), std::chrono::seconds(120), {programs});
        QSignalSpy texts(&backend, &HypervisorBackend::textsChanged);
        // Before the first call nothing has been opened, so the command is the bare program and
        // leaves the choice of connection to virt-manager.
        QCOMPARE(backend.applicationCommand(), QStringList({programs + "/virt-manager"}));

        VMStatus status;
        auto statusOf = [](LibvirtBackend *b, ServerDefinition s, VMStatus *out) -> QCoro::Task<> {
            *out = co_await b->status(s);
        };
        QVERIFY(waitFor(statusOf(&backend, makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu")), &status)));
        QCOMPARE(status, VMStatus::running());
        // The first status query opens the connection; the texts signal follows from that and may
        // arrive after the query's own result, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(texts.size(), 1, 1000);
        QCOMPARE(backend.applicationCommand(), QStringList({programs + "/virt-manager", "--connect", fixtureURI()}));
        QCOMPARE(backend.texts().applicationLabel, QStringLiteral("Open Virtual Machine Manager"));

        // Opened again after a drop, on the same URI: nothing new to say.
        backend.dropConnection();
        QVERIFY(waitFor(statusOf(&backend, makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu")), &status)));
        QCOMPARE(backend.connectionsOpened(), 2);
        // Gives a second signal time to arrive. Without the pause, the count of 1 could be read
        // before an unwanted signal was delivered.
        QTest::qWait(50);
        QCOMPARE(texts.size(), 1);
    }

    void aHungDaemonEndsWithinTheTimeBound()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString socket = folder.filePath(QStringLiteral("libvirt-sock"));
        SilentListener daemon(socket);
        QVERIFY(daemon.listening());

        // The socket parameter sends libvirt's client to the listener's path instead of the usual
        // daemon socket, so the real remote client code meets a peer that never replies.
        LibvirtHarness h(QStringLiteral("qemu+unix:///session?socket=") + socket);
        // The environment's limit for prlctl calls also bounds the libvirt calls, which the
        // wording "within 1 seconds" further down confirms.
        h.test.env.prlctlTimeLimit = std::chrono::seconds(1);
        const ServerDefinition server = makeServer(QStringLiteral("Hung"), QStringLiteral("web-ubuntu"));
        VireoVMController &vm = h.controller({server});

        // The main thread keeps turning while the calls hang.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(20);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitFor(vm.discoverVMs(), 10000));
        const qint64 took = clock.elapsed();
        QVERIFY(daemon.reached());
        // The lower bound shows that the time limit ended the call. A refused connection would
        // have failed within a few milliseconds and would say nothing about hanging.
        QVERIFY2(took >= 900, qPrintable(QString::number(took)));
        QVERIFY(vm.lastError().has_value());
        QVERIFY2(vm.lastError()->contains(QStringLiteral("libvirt did not answer within 1 seconds.")),
                 qPrintable(*vm.lastError()));
        QCOMPARE(vm.discoveredVMs(), QList<ParallelsVM>());
        // One second holds about 50 ticks of 20 ms. Asking for only 10 leaves room for a busy
        // machine and still fails if the main thread was blocked for the whole call.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

        // A status query and a power action end the same way; the server is unavailable
        // with that failure and no longer busy.
        QVERIFY(waitFor(vm.refreshStatus(server), 10000));
        QCOMPARE(vm.statusFor(server.id).kind(), VMStatus::Case::unavailable);
        QVERIFY2(vm.statusFor(server.id).message().contains(QStringLiteral("did not answer")),
                 qPrintable(vm.statusFor(server.id).message()));
        // Set up before the action, and the count must be exactly one: an action that runs into
        // the limit may not report its end twice.
        QSignalSpy ended(&vm, &VireoVMController::powerActionEnded);
        vm.powerAction(server, PowerAction::start);
        QVERIFY(vm.busyServers().contains(server.id));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 10000);
        QCOMPARE(ended.size(), 1);
        QVERIFY2(vm.lastError()->contains(QStringLiteral("did not answer")), qPrintable(*vm.lastError()));

        // Quitting with a call still hanging does not wait for it.
        const int before = ticks;
        QCoro::Task<> pending = vm.discoverVMs();
        // Destroys the controller while its discovery is still waiting. The task is held outside
        // of it, so its end can still be awaited, and the ticks counted after this point show that
        // the event loop went on.
        h.vm.reset();
        QVERIFY(waitFor(std::move(pending), 10000));
        QVERIFY(ticks > before);
    }

    void addressSourcesInOrder_data()
    {
        // Per source (DHCP lease, guest agent, ARP): its addresses, or "!" for a source
        // that failed. An address with a colon is IPv6.
        QTest::addColumn<QStringList>("lease");
        QTest::addColumn<QStringList>("agent");
        QTest::addColumn<QStringList>("arp");
        QTest::addColumn<QString>("address");
        // How many sources may be consulted. It makes a row fail when a later source is asked
        // although an earlier one has already answered.
        QTest::addColumn<int>("asked");
        const QStringList failed{"!"};
        QTest::newRow("lease first") << QStringList{"192.168.122.10"} << QStringList{"10.0.0.6"}
                                     << QStringList{"10.0.0.7"} << "192.168.122.10" << 1;
        QTest::newRow("agent without a lease")
            << failed << QStringList{"10.0.0.6"} << QStringList{"10.0.0.7"} << "10.0.0.6" << 2;
        // A source that answers with nothing and one that fails are treated alike: both lead on to
        // the next, so here the third one decides.
        QTest::newRow("ARP after both") << QStringList{} << failed << QStringList{"192.168.1.40"} << "192.168.1.40"
                                        << 3;
        QTest::newRow("IPv4 first within a source")
            << QStringList{"fd00::5", "10.0.0.8"} << QStringList{} << QStringList{} << "10.0.0.8" << 1;
        // An IPv6 address from the lease beats an IPv4 address from the agent. The preference for
        // IPv4 holds within one source only and does not change the order of the sources.
        QTest::newRow("IPv6 where there is no IPv4")
            << QStringList{"fd00::5"} << QStringList{"10.0.0.6"} << QStringList{} << "fd00::5" << 1;
        // The agent reports just its loopback addresses. They are passed over as if it had given
        // none, and the search goes on to ARP.
        QTest::newRow("loopback is no address")
            << QStringList{} << QStringList{"127.0.0.1", "::1"} << QStringList{"192.168.1.41"} << "192.168.1.41" << 3;
        QTest::newRow("nobody knows") << failed << failed << QStringList{} << "" << 3;
    }
    void addressSourcesInOrder()
    {
        QFETCH(QStringList, lease);
        QFETCH(QStringList, agent);
        QFETCH(QStringList, arp);
        QFETCH(QString, address);
        QFETCH(int, asked);
        QList<unsigned int> sources;
        const auto query = [&](unsigned int source) -> std::optional<QList<DomainAddress>> {
            // Recorded before the answer is worked out, so failed sources count as asked too.
            sources << source;
            const QStringList &answer = source == VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_LEASE   ? lease
                                        : source == VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_AGENT ? agent
                                                                                             : arp;
            if (answer == QStringList{"!"})
                return std::nullopt;
            QList<DomainAddress> addresses;
            for (const QString &a : answer)
                addresses.append({a, !a.contains(':')});
            return addresses;
        };
        QCOMPARE(firstAddress(query), address);
        const QList<unsigned int> order{VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_LEASE,
                                        VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_AGENT,
                                        VIR_DOMAIN_INTERFACE_ADDRESSES_SRC_ARP};
        // Checks order and number together: with asked at 2, the list has to be exactly lease and
        // agent, so a third query fails the row just as a wrong order does.
        QCOMPARE(sources, order.mid(0, asked));
    }

    void addressOfADomainNow_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("address"); // or the start of libvirt's message
        QTest::newRow("running") << "web-ubuntu" << true << "192.168.122.3";
        QTest::newRow("paused still has its lease") << "paused-box" << true << "192.168.122.23";
        QTest::newRow("shut off: none") << "db-server" << true << "";
        // Not the name of a domain in the fixture but a marker for the test, which starts
        // search-api and then asks for that domain instead.
        QTest::newRow("running without an interface") << "running-bare" << true << "";
        QTest::newRow("no such domain") << "not-there" << false << "Domain not found";
    }
    void addressOfADomainNow()
    {
        QFETCH(QString, domain);
        QFETCH(bool, ok);
        QFETCH(QString, address);
        // A new backend per row has its own copy of the fixture, so the domain started for one row
        // is stopped again in the next.
        LibvirtBackend backend(fixtureURI());
        QVERIFY(backend.looksUpAddresses());
        if (domain == QLatin1String("running-bare")) {
            // search-api has no interface: started, every source answers with nothing.
            Outcome<QString> started(QString{});
            auto run = [](LibvirtBackend *b, ServerDefinition s, Outcome<QString> *out) -> QCoro::Task<> {
                *out = co_await b->power(s, PowerAction::start);
            };
            QVERIFY(waitFor(run(&backend, makeServer(QStringLiteral("S"), QStringLiteral("search-api")), &started)));
            QVERIFY(started.ok());
            domain = QStringLiteral("search-api");
        }
        Outcome<QString> found(QString{});
        auto ask = [](LibvirtBackend *b, ServerDefinition s, Outcome<QString> *out) -> QCoro::Task<> {
            *out = co_await b->address(s);
        };
        QVERIFY(waitFor(ask(&backend, makeServer(QStringLiteral("S"), domain, QString()), &found)));
        QCOMPARE(found.ok(), ok);
        // The address column serves both outcomes: for a success it is the whole value, which may
        // be empty, and for a failure only the start of the message. A shut-off domain is thus a
        // success without an address, while an unknown one is an error.
        if (ok)
            QCOMPARE(found.value(), address);
        else
            QVERIFY2(found.errorDescription().startsWith(address), qPrintable(found.errorDescription()));
    }

    void credentialsAreAskedOfTheUser_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("opens");
        // How many questions of the first listing are compared. Two means user name and password;
        // when the user declines or does not answer, libvirt never gets as far as the password.
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("failure"); // how the failure starts
        using Mode = FakeCredentialProvider::Mode;
        QTest::newRow("the right ones") << int(Mode::answer) << QStringList{"ada", "Tr0ub4dor-and-3"} << true << 2
                                        << "";
        QTest::newRow("a wrong password") << int(Mode::answer) << QStringList{"ada", "Tr0ub4dor-and-4"} << false << 2
                                          << "authentication failed: authentication failed, see test XML";
        QTest::newRow("declined") << int(Mode::decline) << QStringList{} << false << 1 << "authentication failed";
        QTest::newRow("nobody answers") << int(Mode::never) << QStringList{} << false << 1
                                        << "No answer to libvirt's request for credentials within 1 seconds.";
    }
    void credentialsAreAskedOfTheUser()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, answers);
        QFETCH(bool, opens);
        QFETCH(int, questions);
        QFETCH(QString, failure);
        auto provider = std::make_shared<FakeCredentialProvider>();
        provider->mode = FakeCredentialProvider::Mode(mode);
        provider->answers = answers + answers; // a second round for the call that asks again
        setCredentialProvider(provider);
        // Far below the 10 seconds given to the backend, so an unanswered request ends through the
        // credential limit and its own message, not through the general bound on calls.
        setCredentialWaitLimit(std::chrono::seconds(1));
        std::optional<LogCapture> log;
        log.emplace();

        // The main thread keeps turning while a worker waits for the answer.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0, longestGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Measures the whole distance between two ticks, about 20 ms when nothing is in the
            // way. A main thread that waited for the credentials would show up as one gap as long
            // as that wait.
            longestGap = std::max(longestGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        probe.start(20);

        LibvirtBackend backend(authFixtureURI(), std::chrono::seconds(10));
        Outcome<QList<ParallelsVM>> listed(QList<ParallelsVM>{});
        auto list = [](LibvirtBackend *b, Outcome<QList<ParallelsVM>> *out) -> QCoro::Task<> {
            *out = co_await b->listVMs();
        };
        QVERIFY(waitFor(list(&backend, &listed), 15000));
        const qint64 took = clock.elapsed();
        // The next call asks again only where the user had answered (and may have
        // mistyped); declined or left alone, the question does not come back at every poll.
        const int requestsBefore = provider->requests;
        Outcome<QList<ParallelsVM>> again(QList<ParallelsVM>{});
        QVERIFY(waitFor(list(&backend, &again), 15000));
        QCOMPARE(again.ok(), opens);
        // Where the question is not repeated, the second call has to fail with the very same text
        // as the first, so the reason is not lost.
        if (!opens && provider->mode != FakeCredentialProvider::Mode::answer)
            QCOMPARE(again.errorDescription(), listed.errorDescription());
        const int askedAgain = provider->requests - requestsBefore;
        // After a wrong password, the second call asks both questions again, as two separate
        // requests. After a success the count stays at 0 because no new authentication is needed,
        // and after a refusal or silence it stays at 0 because the failure is remembered.
        QCOMPARE(askedAgain, !opens && provider->mode == FakeCredentialProvider::Mode::answer ? 2 : 0);
        probe.stop();
        // Provider and time limit apply to the whole process. They are put back ahead of the
        // remaining comparisons, since a failed one returns from the test and would leave them to
        // the tests that follow.
        setCredentialProvider(nullptr);
        setCredentialWaitLimit(std::chrono::seconds(60));

        QCOMPARE(listed.ok(), opens);
        if (opens) {
            QCOMPARE(listed.value().size(), 1);
            QCOMPARE(listed.value().first().name, QStringLiteral("guarded"));
        } else {
            QVERIFY2(listed.errorDescription().startsWith(failure), qPrintable(listed.errorDescription()));
        }
        // libvirt's own questions, on the main thread, the password one typed unseen.
        QCOMPARE(provider->offMainThread, 0);
        // The second question contains the name given in answer to the first, which shows that
        // libvirt received "ada" before it asked for the password. The last field marks input that
        // must not be shown while typing.
        const QList<CredentialQuestion> expected{{QStringLiteral("Enter username for localhost"), QString(), false},
                                                 {QStringLiteral("Enter ada's password for localhost"), QString(),
                                                  true}};
        QCOMPARE(provider->asked.mid(0, questions), expected.mid(0, questions));
        if (provider->mode == FakeCredentialProvider::Mode::never) {
            // The first figure shows that the one-second limit was waited for, the second that the
            // call did not run on towards the backend's own 10 seconds.
            QVERIFY2(took >= 900 && took < 5000, qPrintable(QString::number(took)));
            // The request has to learn that nobody waits for it any more, so that an open dialog
            // could close. The signal may come after the call has ended, hence the wait.
            QTRY_COMPARE_WITH_TIMEOUT(provider->withdrawn, 1, 2000);
            QVERIFY(!provider->held.first()->pending());
        }
        // Twelve times the timer's interval, to allow for a loaded machine, yet well below the one
        // second a blocked main thread would show in the row without an answer.
        QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));
        // The log tells what happened, never what was typed.
        QVERIFY(log->text().contains(QStringLiteral("credentials")));
        // The user name is left out because libvirt repeats it in its own password question; the
        // other answers must not occur in any captured message, at any level.
        for (const QString &answer : answers)
            if (answer != QLatin1String("ada"))
                QVERIFY2(!log->text().contains(answer), qPrintable(log->text()));
        // Ends the capture before the report below, which would otherwise be swallowed by the
        // handler and not reach the test's output.
        log.reset();
        qInfo("open ended after %lld ms; longest gap between 20 ms ticks: %lld ms", took, longestGap);
    }

    void aNoAnswerOnTheMainThreadIsAtOnce()
    {
        // The main thread never waits for a dialog of its own: asked there, it declines.
        auto provider = std::make_shared<FakeCredentialProvider>();
        provider->mode = FakeCredentialProvider::Mode::never;
        setCredentialProvider(provider);
        QElapsedTimer clock;
        clock.start();
        // Called directly on the main thread with a limit of 30 seconds. Returning within one
        // second is only possible if it does not wait at all.
        const CredentialAnswers answers =
            askCredentials(QStringLiteral("test:///x"), {{QStringLiteral("User"), {}, false}},
                           std::chrono::seconds(30));
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(answers.outcome, CredentialAnswers::Outcome::declined);
        // Delivers anything that was queued for the main thread, so the count of 0 also rules out
        // a request that had been posted but not yet handled.
        QCoreApplication::processEvents();
        QCOMPARE(provider->requests, 0);
        setCredentialProvider(nullptr);
    }

    void refusedSystemConnectionsSayTheRemedy_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("remedy");
        const QString socket = "Failed to connect socket to '/var/run/libvirt/libvirt-sock': Permission denied";
        const QString polkit =
            "authentication unavailable: no polkit agent available to authenticate action 'org.libvirt.unix.manage'";
        QTest::newRow("socket mode") << "qemu:///system" << int(VIR_ERR_SYSTEM_ERROR) << socket << true;
        QTest::newRow("polkit") << "qemu:///system" << int(VIR_ERR_AUTH_UNAVAILABLE) << polkit << true;
        QTest::newRow("polkit said no") << "qemu:///system" << int(VIR_ERR_AUTH_FAILED)
                                        << "authentication failed: access denied by policy" << true;
        QTest::newRow("access control") << "qemu+unix:///system" << int(VIR_ERR_ACCESS_DENIED)
                                        << "access denied: 'unix.manage'" << true;
        // Carries the same error code as the row "socket mode" and differs only in the reason at
        // the end of the message. The code alone therefore cannot decide whether the remedy
        // applies; joining a group does not help when no daemon is there.
        QTest::newRow("no daemon")
            << "qemu:///system" << int(VIR_ERR_SYSTEM_ERROR)
            << "Failed to connect socket to '/var/run/libvirt/libvirt-sock': No such file or directory" << false;
        // The same refusal on a session connection gets no advice, because the libvirt group
        // governs access to the system daemon.
        QTest::newRow("session") << "qemu:///session" << int(VIR_ERR_SYSTEM_ERROR) << socket << false;
        // The daemon is on another host, so a command that changes a group on this machine would
        // not be the answer.
        QTest::newRow("remote system") << "qemu+ssh://build@host/system" << int(VIR_ERR_AUTH_FAILED) << polkit << false;
        QTest::newRow("default") << "" << int(VIR_ERR_AUTH_UNAVAILABLE) << polkit << false;
    }
    void refusedSystemConnectionsSayTheRemedy()
    {
        QFETCH(QString, uri);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, remedy);
        const QString said = refusedConnectionText(uri, code, message);
        // With the remedy, the original message stays in front and the URI follows it; without it,
        // the message must come back unchanged, with nothing added.
        if (remedy)
            QCOMPARE(said,
                     message + QStringLiteral(" \u2014 to use ") + uri +
                         QStringLiteral(
                             ", add your user to the libvirt group (sudo adduser $USER libvirt) and log in again."));
        else
            QCOMPARE(said, message);
    }

    // Stop and Restart only ask the guest; the action ends when the domain is there, or
    // with a failure that says what to do once the preference's bound has passed. The
    // seam: a guest that ignores the request (it is not sent); a guest that complies late
    // is one that another client turns off (and on again) while the action waits.
    void stopAndRestartEndWhenTheGuestGetsThere_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("complies");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::addColumn<VMStatus>("after");
        QTest::addColumn<QString>("notification");
        QTest::newRow("stop, the guest ignores it")
            << int(PowerAction::stop) << false
            << "Web did not shut down within 2 s; the guest may ignore shutdown requests. Force Stop turns it off."
            << VMStatus::running() << "";
        QTest::newRow("restart, the guest ignores it")
            << int(PowerAction::restart) << false
            << "Web did not restart within 2 s; the guest may ignore restart requests. Force Stop turns it off, and "
               "Start starts it again."
            << VMStatus::running() << "";
        QTest::newRow("stop, the guest complies late")
            << int(PowerAction::stop) << true << "" << VMStatus::stopped() << "Web stopped";
        QTest::newRow("restart, the guest complies late")
            << int(PowerAction::restart) << true << "" << VMStatus::running() << "Web restarted";
    }
    void stopAndRestartEndWhenTheGuestGetsThere()
    {
        QFETCH(int, action);
        QFETCH(bool, complies);
        QFETCH(QString, error);
        QFETCH(VMStatus, after);
        QFETCH(QString, notification);
        LibvirtHarness h;
        Preferences preferences(h.test.defaults);
        // Two seconds is the bound the error texts in the table quote, and the timing checks below
        // rest on it: an ignored request ends at 2000 ms or later, a late success before 1500 ms.
        preferences.setShutdownWaitSeconds(2);
        // The rows in which the guest complies expect a notification of success, which depends on
        // this preference.
        preferences.setNotifyOwnSuccesses(true);
        const ServerDefinition server = makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu"));
        VireoVMController &vm = h.controller({server});
        QSignalSpy passes(&vm, &VireoVMController::statusPassFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!passes.isEmpty(), 5000); // the start-up pass
        // The cast to a reference throws if the controller runs on a different backend, so the
        // seam cannot be set on the wrong object unnoticed.
        auto &backend = dynamic_cast<LibvirtBackend &>(vm.backend());
        backend.setGuestsIgnoringRequests({server.vmName});
        QElapsedTimer clock;
        clock.start();
        // Keeps the time of arrival with each notification, so that the test can tell whether a
        // success was announced before the domain had changed.
        struct Sent {
            Notification notification;
            qint64 at;
        };
        QList<Sent> sent;
        // The callback writes to sent and reads clock, both declared earlier and so destroyed
        // later than the center. Notifications are gathered for 10 ms before they go out.
        NotificationCenter center(
            vm, preferences,
            [&](const Notification &n) {
                sent.append({n, clock.elapsed()});
            },
            std::chrono::milliseconds(10));
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(vm.statusFor(server.id), VMStatus::running());

        // Restarted so that the times below, those in sent included, count from the action and not
        // from the set-up.
        clock.restart();
        vm.powerAction(server, PowerAction(action));
        // "Working…" all along: busy, and transitioning.
        QTest::qWait(500);
        QVERIFY(vm.busyServers().contains(server.id));
        QCOMPARE(vm.statusFor(server.id), VMStatus::transitioning());
        qint64 changedAt = -1;
        if (complies) {
            Outcome<QString> out(QString{});
            // Stands in for a guest that has finished shutting down. It goes past the controller,
            // so the waiting action can learn of it only from the domain's state or its event.
            QVERIFY(waitFor(runBesides(&backend, server, PowerAction::forceStop, &out)));
            QVERIFY(out.ok());
            if (PowerAction(action) == PowerAction::restart) {
                QVERIFY(vm.busyServers().contains(server.id)); // stopped is not restarted yet
                // A restart is complete only when the domain runs again. Stopping and starting are
                // separate steps here, so the test can look at the state in between, where the
                // action must still be busy.
                QVERIFY(waitFor(runBesides(&backend, server, PowerAction::start, &out)));
                QVERIFY(out.ok());
            }
            changedAt = clock.elapsed();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 5000);
        const qint64 ended = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), after, 5000);
        QTest::qWait(100); // the notification's batch
        if (error.isEmpty()) {
            QCOMPARE(vm.lastError(), std::nullopt);
            // Done once the change was made, not at the bound.
            QVERIFY2(ended < 1500, qPrintable(QString::number(ended)));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().notification.body, notification);
            // The success may not be announced when the request is merely sent: the message has to
            // come at or after the moment the domain had really changed.
            QVERIFY(sent.first().at >= changedAt);
        } else {
            QCOMPARE(vm.lastError(), std::optional<QString>(error));
            QVERIFY2(ended >= 2000, qPrintable(QString::number(ended)));
            // Failure also gives exactly one notification, a warning with the same text as
            // lastError.
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().notification.body, error);
            QCOMPARE(sent.first().notification.kind, Notification::Kind::warning);
        }
    }

    // An event that comes while the action runs is kept, and the pause after the action
    // ends as soon as the domain is in the state asked for: here the pause is 10 s, and
    // the row shows the new state at once.
    void theRowFollowsTheActionWithoutThePause_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("action");
        QTest::addColumn<VMStatus>("after");
        QTest::newRow("start") << "db-server" << int(PowerAction::start) << VMStatus::running();
        QTest::newRow("stop") << "web-ubuntu" << int(PowerAction::stop) << VMStatus::stopped();
        QTest::newRow("restart") << "web-ubuntu" << int(PowerAction::restart) << VMStatus::running();
        QTest::newRow("force stop") << "web-ubuntu" << int(PowerAction::forceStop) << VMStatus::stopped();
        QTest::newRow("suspend") << "web-ubuntu" << int(PowerAction::suspend) << VMStatus::suspended();
        QTest::newRow("resume") << "paused-box" << int(PowerAction::resume) << VMStatus::running();
    }
    void theRowFollowsTheActionWithoutThePause()
    {
        QFETCH(QString, domain);
        QFETCH(int, action);
        QFETCH(VMStatus, after);
        LibvirtHarness h;
        // Long enough that waiting it out would overrun the 2-second limit below; only an early
        // end of the pause lets the test pass.
        h.test.env.powerActionPause = std::chrono::seconds(10);
        const ServerDefinition server = makeServer(QStringLiteral("S"), domain);
        VireoVMController &vm = h.controller({server});
        QVERIFY(waitFor(vm.refreshStatus(server)));
        // Created before the action starts, so a settled signal that comes together with the end
        // of the busy mark is still counted.
        QSignalSpy settled(&vm, &VireoVMController::powerActionSettled);
        vm.powerAction(server, PowerAction(action));
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 5000);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 2000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Compared without a further wait: by the time the action reports that it has settled, the
        // row must already show the new state.
        QCOMPARE(vm.statusFor(server.id), after);
        QCOMPARE(vm.lastError(), std::nullopt);
    }

    // The stored vmUUID decides which domain a server stands for; its VM name only where
    // the UUID names no domain.
    void theStoredUUIDComesFirst_data()
    {
        QTest::addColumn<QString>("vmName");
        QTest::addColumn<QString>("vmUUID");
        QTest::addColumn<VMStatus>("status");
        QTest::addColumn<QString>("domain"); // the one its power acts on
        QTest::newRow("renamed elsewhere: the UUID still matches")
            << "old-name"
            << "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e01" << VMStatus::running() << "web-ubuntu";
        // The fixture has db-server stopped and web-ubuntu running, so the status running tells
        // that the UUID was followed and not the name.
        QTest::newRow("UUID and name of different domains: the UUID wins")
            << "db-server"
            << "4f2c8d6e-1b3a-4c5d-9e7f-0a1b2c3d4e01" << VMStatus::running() << "web-ubuntu";
        // The id is well formed, in braces as other backends write it, but belongs to no domain
        // here. Such a leftover must not keep the server from being found by name.
        QTest::newRow("a UUID of no domain: the name")
            << "web-ubuntu"
            << "{9e0c0d8a-0000-4000-8000-000000000001}" << VMStatus::running() << "web-ubuntu";
        QTest::newRow("no UUID: the name") << "web-ubuntu"
                                           << "" << VMStatus::running() << "web-ubuntu";
    }
    void theStoredUUIDComesFirst()
    {
        QFETCH(QString, vmName);
        QFETCH(QString, vmUUID);
        QFETCH(VMStatus, status);
        QFETCH(QString, domain);
        LibvirtHarness h;
        ServerDefinition server = makeServer(QStringLiteral("S"), vmName);
        if (!vmUUID.isEmpty())
            server.vmUUID = vmUUID;
        VireoVMController &vm = h.controller({server});
        QVERIFY(waitFor(vm.discoverVMs()));
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(vm.statusFor(server.id), status);

        // Power: the domain it stands for stops, no other.
        vm.powerAction(server, PowerAction::forceStop);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 5000);
        QCOMPARE(vm.lastError(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 5000);
        QVERIFY(waitFor(vm.discoverVMs()));
        // Looks at the discovered list, which is independent of how the server was matched, to see
        // that the intended domain is the one that stopped.
        QCOMPARE(findVM(vm.discoveredVMs(), domain)->status, QStringLiteral("stopped"));

        // Events: a start from another client shows through the server's own domain.
        Outcome<QString> out(QString{});
        // A second definition that names the domain directly, so the start does not depend on the
        // matching under test. Only its event can change the status of the first server, whose
        // stored name may be a different one.
        ServerDefinition other = makeServer(QStringLiteral("other"), domain);
        QVERIFY(waitFor(runBesides(&vm.backend(), other, PowerAction::start, &out)));
        QVERIFY(out.ok());
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 1000);
    }

    // A domain renamed by another client keeps its server: status, power and events.
    void aDomainRenamedElsewhereKeepsItsServer()
    {
        DefaultDriver driver;
        const QString uuid = driver.define(QStringLiteral("vireo-rename-me"));
        QVERIFY(!uuid.isEmpty());
        LibvirtHarness h(QStringLiteral("test:///default"));
        VireoVMController &vm = h.controller();
        QVERIFY(waitFor(vm.discoverVMs()));
        const qsizetype before = vm.servers().size(); // the built-in server, where there is one
        vm.setSelectedVMIDs({uuid});
        vm.integrateSelectedVMs();
        QCOMPARE(vm.servers().size(), before + 1);
        // A copy taken before the rename, so it still carries the old name. Every later call
        // passes this copy, and it can reach the domain only through the stored UUID.
        const ServerDefinition server = vm.servers().last();
        QCOMPARE(server.vmUUID, uuid);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 5000);

        // Done on the test's own connection while the domain is shut off; the controller takes no
        // part in it.
        QVERIFY(driver.rename(QStringLiteral("vireo-rename-me"), QStringLiteral("vireo-renamed")));
        QVERIFY(waitFor(vm.refreshStatus(server)));
        QCOMPARE(vm.statusFor(server.id), VMStatus::stopped());
        vm.powerAction(server, PowerAction::start);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.busyServers().contains(server.id), 5000);
        QCOMPARE(vm.lastError(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::running(), 5000);
        // The list has the new name, and the server stands for it.
        QTRY_VERIFY_WITH_TIMEOUT(findVM(vm.discoveredVMs(), QStringLiteral("vireo-renamed")), 2000);
        QVERIFY(vm.isIntegrated(*findVM(vm.discoveredVMs(), QStringLiteral("vireo-renamed"))));
        // Switched off before it is undefined, since undefining a running domain would leave it
        // running without a stored definition. The stop is also the last event the renamed
        // domain's server has to follow.
        QVERIFY(driver.destroy(QStringLiteral("vireo-renamed")));
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(server.id), VMStatus::stopped(), 1000);
        // The default driver's domains are shared by the process, so the domain is removed to keep
        // it out of the following tests.
        QVERIFY(driver.undefine(QStringLiteral("vireo-renamed")));
    }

    // Definitions made by another client show in the discovered list at once, without a
    // refresh: a new domain, one renamed, one undefined.
    void definitionsElsewhereShowInTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("defined") << "define" << QStringList{"vireo-new"} << QStringList{};
        QTest::newRow("renamed") << "rename" << QStringList{"vireo-moved"} << QStringList{"vireo-new"};
        QTest::newRow("undefined") << "undefine" << QStringList{} << QStringList{"vireo-new"};
    }
    void definitionsElsewhereShowInTheList()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        DefaultDriver driver;
        // For a rename or a removal the domain must exist before the first discovery, so that the
        // change alters a list which already shows it. For the row "defined" it must not exist
        // yet.
        if (change != QLatin1String("define"))
            QVERIFY(!driver.define(QStringLiteral("vireo-new")).isEmpty());
        LibvirtHarness h(QStringLiteral("test:///default"));
        VireoVMController &vm = h.controller();
        QVERIFY(waitFor(vm.discoverVMs()));
        QSignalSpy changes(&vm, &VireoVMController::changed);

        if (change == QLatin1String("define"))
            QVERIFY(!driver.define(QStringLiteral("vireo-new")).isEmpty());
        else if (change == QLatin1String("rename"))
            QVERIFY(driver.rename(QStringLiteral("vireo-new"), QStringLiteral("vireo-moved")));
        else
            QVERIFY(driver.undefine(QStringLiteral("vireo-new")));
        // Reads the list afresh at each attempt of the wait below, as the event replaces its
        // content. Both conditions must hold at the same moment: a renamed domain has to appear
        // under the new name and be gone under the old one.
        const auto shows = [&] {
            for (const QString &name : present)
                if (!findVM(vm.discoveredVMs(), name))
                    return false;
            for (const QString &name : absent)
                if (findVM(vm.discoveredVMs(), name))
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(), 2000);
        QVERIFY(findVM(vm.discoveredVMs(), QStringLiteral("test"))); // the driver's own domain stays
        // Which name is left depends on the row, so each is removed only where it exists.
        // Otherwise a later row could not define vireo-new afresh.
        for (const QString &name : {QStringLiteral("vireo-new"), QStringLiteral("vireo-moved")})
            if (driver.exists(name))
                QVERIFY(driver.undefine(name));
    }

    // Every entry point of the backend the main thread uses, while the backend's worker is
    // stuck inside virConnectOpen on a daemon that accepted and never answers: none of
    // them waits for it (a 20 ms timer keeps its pace), and however many calls come, the
    // connection holds one thread. For libvirt's default connection the URI libvirt opens
    // is not known until the open ends, which is where the main thread once waited.
    void theMainThreadNeverWaitsOnAHungConnection_data()
    {
        QTest::addColumn<bool>("defaultConnection");
        QTest::newRow("default connection") << true;
        QTest::newRow("explicit URI") << false;
    }
    void theMainThreadNeverWaitsOnAHungConnection()
    {
        QFETCH(bool, defaultConnection);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString socket = folder.filePath(QStringLiteral("libvirt-sock"));
        // Longer than the whole case; reached only when something waits for the open.
        SilentListener daemon(socket, std::chrono::seconds(20));
        QVERIFY(daemon.listening());
        const QString hungURI = QStringLiteral("qemu+unix:///session?socket=") + socket;
        // Set in both rows, though only the default connection reads it; the explicit row passes
        // the same address itself. Both therefore hang on the same socket and differ only in
        // whether the URI is known beforehand.
        EnvironmentOverride defaultURI("LIBVIRT_DEFAULT_URI", hungURI.toUtf8());
        const QString uri = defaultConnection ? QString() : hungURI;
        const QString programs = folder.filePath(QStringLiteral("programs"));
        writeProgram(programs, QStringLiteral("virt-manager"));
        const QString virtManager = programs + QStringLiteral("/virt-manager");
        const auto limit = std::chrono::seconds(1);
        const QString noAnswer = QStringLiteral("libvirt did not answer within 1 seconds.");

        // libvirt's event loop thread and an idle worker exist before the count.
        std::optional<bool> warm;
        QVERIFY(waitFor(collectProbe(QStringLiteral("test:///default"), limit, &warm)));
        QCOMPARE(warm, std::optional<bool>(true));
        // Taken after a successful probe, so threads that libvirt and the worker need once per
        // process are not charged to the hung connection.
        const int baseline = threadCount();

        TickLateness lateness;
        QString worstStep;
        qint64 worst = 0;
        // Remembers the greatest lateness so far and the step at which it was first seen, so a
        // failure names the call that blocked. The limit is 50 ms beyond the 20 ms interval.
        auto check = [&](const char *step) {
            if (lateness.worst() > worst) {
                worst = lateness.worst();
                worstStep = QString::fromUtf8(step);
            }
            return worst <= 50;
        };
// A macro and not a function, because a failed QVERIFY2 returns from the function it stands in,
// and that has to be the test itself.
#define CHECK_PACE(step) QVERIFY2(check(step), qPrintable(QStringLiteral("%1 ms late at %2").arg(worst).arg(worstStep)))

        // Held by pointer so that the test can destroy it at a chosen moment, while its worker is
        // still in the open.
        auto backend = std::make_unique<LibvirtBackend>(uri, limit, QStringList{programs});
        // Keeps the tasks so that each can be awaited at the end. They write into the lists
        // declared below and must not be left running when those go out of scope.
        std::vector<QCoro::Task<>> calls;
        QList<VMStatus> statuses;
        QList<QString> listings, actions;
        const QList<ServerDefinition> servers = {makeServer(QStringLiteral("A"), QStringLiteral("a")),
                                                 makeServer(QStringLiteral("B"), QStringLiteral("b")),
                                                 makeServer(QStringLiteral("C"), QStringLiteral("c")),
                                                 makeServer(QStringLiteral("D"), QStringLiteral("d")),
                                                 makeServer(QStringLiteral("E"), QStringLiteral("e"))};
        calls.push_back(collectStatus(backend.get(), servers.first(), &statuses));
        // Waits until the worker has really connected. The calls that follow would otherwise be
        // timed before anything hangs.
        QTRY_VERIFY_WITH_TIMEOUT(daemon.reached(), 5000);
        CHECK_PACE("the first status");

        QCOMPARE(backend->kind(), QStringLiteral("libvirt"));
        CHECK_PACE("kind");
        QCOMPARE(backend->texts().applicationLabel, QStringLiteral("Open Virtual Machine Manager"));
        CHECK_PACE("texts");
        QVERIFY(backend->hasApplication());
        CHECK_PACE("hasApplication");
        // Until the default connection opens, the manager chooses its connection itself.
        const QStringList command = defaultConnection ? QStringList{virtManager}
                                                      : QStringList{virtManager, QStringLiteral("--connect"), hungURI};
        QCOMPARE(backend->applicationCommand(), command);
        CHECK_PACE("applicationCommand");
        RecordingWorkspace workspace;
        // A text that no successful call delivers. Finding the optional empty right afterwards
        // shows that the callback ran, and that it did so before openApplication returned.
        std::optional<QString> openError = QStringLiteral("not called");
        backend->openApplication(workspace, [&openError](std::optional<QString> error) { openError = error; });
        QCOMPARE(openError, std::nullopt);
        QCOMPARE(workspace.startedPrograms, QList<QStringList>({command}));
        CHECK_PACE("openApplication");

        // Ticks of a status pass over five servers, a discovery and a power action.
        auto tick = [&] {
            for (const ServerDefinition &server : servers)
                calls.push_back(collectStatus(backend.get(), server, &statuses));
            QTest::qWait(20);
        };
        // Ten ticks over five servers make 50 status calls. With the first one, which sits in the
        // open, and the listing and the power action, 53 are under way, 52 of them waiting in the
        // queue.
        for (int i = 0; i < 10; ++i)
            tick();
        calls.push_back(collectListing(backend.get(), &listings));
        calls.push_back(collectPower(backend.get(), servers.first(), &actions));
        CHECK_PACE("status, listVMs and power");
        const int whileWaiting = threadCount();
        // Once the bound has passed for all of them: the calls that waited in the queue end as
        // the one stuck in the open does, and more ticks add no thread either.
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 51, 5000);
        for (int i = 0; i < 10; ++i)
            tick();
        const int afterMore = threadCount();
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 101, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(listings.size() + actions.size(), 2, 5000);
        CHECK_PACE("the calls' bound");
        for (const VMStatus &status : std::as_const(statuses))
            QCOMPARE(status, VMStatus::unavailable(noAnswer));
        QCOMPARE(listings, QList<QString>({noAnswer}));
        QCOMPARE(actions, QList<QString>({noAnswer}));
        QCOMPARE(backend->texts().applicationLabel, QStringLiteral("Open Virtual Machine Manager"));
        QCOMPARE(backend->applicationCommand(), command);
        CHECK_PACE("texts after the bound");
        qInfo("threads: %d before, %d with 52 calls waiting, %d after 50 more", baseline, whileWaiting, afterMore);
        // The count is -1 where the system does not list threads, and the comparison is then left
        // out. The allowance of two is for threads that start for other reasons; one thread per
        // call would exceed it many times over.
        if (baseline > 0) {
            QVERIFY2(whileWaiting <= baseline + 2,
                     qPrintable(QStringLiteral("%1 → %2").arg(baseline).arg(whileWaiting)));
            QVERIFY2(afterMore <= baseline + 2, qPrintable(QStringLiteral("%1 → %2").arg(baseline).arg(afterMore)));
        }

        // The open has not come to an end, so no connection counts as opened, and dropping one
        // must return without waiting for the worker.
        QCOMPARE(backend->connectionsOpened(), 0);
        backend->dropConnection();
        CHECK_PACE("connectionsOpened and dropConnection");

        // The backend goes while its worker is still stuck.
        calls.push_back(collectStatus(backend.get(), servers.first(), &statuses));
        // Comes directly after the call has been made. Destroying the backend may not wait for its
        // worker, and the call still has to end with the usual message, which makes it status
        // number 102.
        backend.reset();
        CHECK_PACE("the backend's destruction");
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 102, 5000);
        QCOMPARE(statuses.last(), VMStatus::unavailable(noAnswer));

        // The same through a controller whose views read the backend's texts at every
        // change, as the panel and the tray menu do, and a switch to another connection
        // while the first one's worker is stuck: the new one answers at once.
        const int beforeController = threadCount();
        LibvirtHarness h(uri);
        h.test.env.prlctlTimeLimit = limit;
        // Passes come twenty times as fast as a call's one-second bound, so new queries keep
        // arriving while earlier ones are still unanswered.
        h.test.env.statusInterval = std::chrono::milliseconds(50);
        h.test.env.programFolders = {programs};
        VireoVMController &vm = h.controller(servers);
        int redraws = 0;
        QObject::connect(&vm, &VireoVMController::changed, [&vm, &redraws] {
            // Asks for the program and the label inside the change handler, on the main thread,
            // which is where a view would be held up if either needed the hung connection.
            if (vm.hasHypervisorApplication() && !vm.backendTexts().applicationLabel.isEmpty())
                ++redraws;
        });
        QTRY_VERIFY_WITH_TIMEOUT(daemon.reached(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.lastError().has_value(), 5000); // the discovery's bound
        QVERIFY2(vm.lastError()->contains(noAnswer), qPrintable(*vm.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(servers.last().id), VMStatus::unavailable(noAnswer), 10000);
        QTest::qWait(1500); // more passes, more bounds
        QVERIFY(redraws > 0);
        CHECK_PACE("the controller's passes");
        const int controllerThreads = threadCount();
        vm.setHypervisorChoice(HypervisorChoice::libvirt(fixtureURI()));
        CHECK_PACE("the switch of backends");
        QTRY_COMPARE_WITH_TIMEOUT(vm.discoveredVMs().size(), 8, 5000);
        // The fixture has no domain named a, so "Domain not found" can only be the new
        // connection's answer; the hung one would have left its time limit message.
        QTRY_COMPARE_WITH_TIMEOUT(vm.statusFor(servers.first().id).kind(), VMStatus::Case::unavailable, 5000);
        QVERIFY2(vm.statusFor(servers.first().id).message().startsWith(QStringLiteral("Domain not found")),
                 qPrintable(vm.statusFor(servers.first().id).message()));
        h.vm.reset();
        CHECK_PACE("the controller's end");
        qInfo("threads: %d before the controller, %d after its passes", beforeController, controllerThreads);
        if (beforeController > 0)
            QVERIFY2(controllerThreads <= beforeController + 2,
                     qPrintable(QStringLiteral("%1 → %2").arg(beforeController).arg(controllerThreads)));

        // A probe of the same connection has a worker of its own, and ends at its bound.
        std::optional<bool> opens;
        // Its bound of 500 ms is shorter than the backend's limit. The probe must give false, as a
        // connection that does not answer in time does not count as one that opens.
        QVERIFY(waitFor(collectProbe(uri, std::chrono::milliseconds(500), &opens), 5000));
        QCOMPARE(opens, std::optional<bool>(false));
        CHECK_PACE("probe");
#undef CHECK_PACE

        // Ends every task kept so far, so none of them can write to the local lists after the test
        // has returned.
        for (QCoro::Task<> &call : calls)
            QVERIFY(waitFor(std::move(call), 5000));
        // Had the listener's 20 seconds run out, the stuck open would have been released by the
        // test itself and the earlier results would not show that the backend copes alone.
        QVERIFY2(!daemon.closedEarly(), "the listener had to end the stuck open");
        qInfo("worst lateness of a 20 ms tick: %lld ms (at %s)", worst, qPrintable(worstStep));
    }

    void destroyingTheControllerMidCallIsClean()
    {
        LibvirtHarness h;
        const ServerDefinition server = makeServer(QStringLiteral("Web"), QStringLiteral("web-ubuntu"));
        VireoVMController &vm = h.controller({server});
        // Becomes null as soon as the controller is destroyed, which makes the moment of
        // destruction visible to the test.
        QPointer<VireoVMController> guard(&vm);
        vm.powerAction(server, PowerAction::forceStop);
        QCoro::Task<> pending = vm.discoverVMs();
        // Two calls are under way here, a power action and a discovery. The guard is checked
        // directly after, so destruction must be complete at once and not be put off until the
        // calls have ended.
        h.vm.reset();
        QVERIFY(!guard);
        // The discovery's answer comes into a frame whose controller is gone.
        QVERIFY(waitFor(std::move(pending)));
    }
};

#else

// Bears the same name as the full class, so the main macro and the moc include below fit either
// build.
class TestLibvirtBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Reports a skip with its reason, so a build without libvirt does not look like one in which
    // the backend was tested and passed.
    void notBuilt() { QSKIP("this build has no libvirt backend"); }
};

#endif

// Runs with a QCoreApplication, which provides the event loop that timers, signals and coroutines
// need without requiring a display. The moc output is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLibvirtBackend)
#include "tst_libvirtbackend.moc"
