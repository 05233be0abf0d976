// SPDX-License-Identifier: MIT
// The factory that makes one backend per connection, and the look at this machine that
// the first start decides by.
#include "hypervisor/BackendFactory.h"

#include "fixtures/FakePrlctl.h"
#include "fixtures/TestDoubles.h"
#include "hypervisor/parallels/ParallelsBackend.h"

#include <QTest>

#include <memory>

namespace {

QString fixtureURI()
{
    return QStringLiteral("test://") + QStringLiteral(VIREO_SOURCE_DIR) +
           QStringLiteral("/tests/fixtures/libvirt/domains.xml");
}

// Takes the prlctl paths and the workspace from the test environment. The libvirt candidates and
// prober keep their defaults here, so a test of the first start has to set them itself.
BackendSettings settingsFor(const TestEnvironment &t)
{
    BackendSettings settings;
    settings.prlctlCandidates = t.env.prlctlCandidates;
    settings.timeLimit = std::chrono::seconds(20);
    settings.workspace = t.workspace;
    settings.programFolders = {t.temp->filePath(QStringLiteral("no-programs"))};
    return settings;
}

// The backend and the server are taken by value so that the coroutine holds its own copies while
// it is suspended. Only the result goes through a pointer, which must stay valid until the task
// ends; the callers see to that by waiting with waitFor.
QCoro::Task<> statusOf(std::shared_ptr<HypervisorBackend> backend, ServerDefinition server, VMStatus *out)
{
    *out = co_await backend->status(server);
}

// Follows the same ownership rule as statusOf: copies of the inputs, and an out pointer that has
// to outlive the task.
QCoro::Task<> powerOf(std::shared_ptr<HypervisorBackend> backend, ServerDefinition server, PowerAction action,
                      Outcome<QString> *out)
{
    *out = co_await backend->power(server, action);
}

} // namespace

class TestBackendFactory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parallelsRunsTheFactorysPrlctl()
    {
        FakePrlctl prlctl;
        // The name has a space, so the scripted answer matches only if "web vm" arrives as one
        // argument.
        prlctl.on({"status", "web vm"}, {"VM web vm exist running\n", 0, 0, {}});
        TestEnvironment t(prlctl);
        const BackendFactory factory(settingsFor(t));
        QVERIFY(factory.prlctlFound());
        const std::shared_ptr<HypervisorBackend> backend = factory.makeBackend(HypervisorChoice::parallels());
        QCOMPARE(backend->kind(), QStringLiteral("parallels"));
        VMStatus status;
        QVERIFY(waitFor(statusOf(backend, makeServer("Web", "web vm"), &status)));
        QCOMPARE(status, VMStatus::running());
        // The scripted answer was used, and one status request cost one run of prlctl.
        QCOMPARE(prlctl.callCount({"status", "web vm"}), 1);
    }

    void withoutPrlctlNothingIsFound()
    {
        TestEnvironment t; // a folder without prlctl
        t.workspace->applicationsInstalled = false;
        const BackendFactory factory(settingsFor(t));
        QVERIFY(!factory.prlctlFound());
        QVERIFY(!factory.parallelsPossible());
        // The factory exists already at this point, so the answer can turn to true only if it asks
        // the shared workspace at the time of the call.
        t.workspace->installedApplications.insert(kParallelsApplicationPath, true);
        QVERIFY(factory.parallelsPossible());
        // A backend is made even with no prlctl; the lack shows up later, as an unavailable status
        // with its message.
        const std::shared_ptr<HypervisorBackend> backend = factory.makeBackend(HypervisorChoice::parallels());
        VMStatus status;
        QVERIFY(waitFor(statusOf(backend, makeServer("Web", "web-vm"), &status)));
        QCOMPARE(status, VMStatus::unavailable(QStringLiteral("Parallels prlctl was not found.")));
    }

    // Every call makes a backend of its own: two backends of one connection description
    // hold a connection each (the test driver gives each connection its own domains), so
    // what one does is not seen through the other.
    void eachBackendHasItsOwnConnection()
    {
        if (!libvirtBackendBuilt())
            QSKIP("built without libvirt");
        TestEnvironment t;
        const BackendFactory factory(settingsFor(t));
        const HypervisorChoice connection = HypervisorChoice::libvirt(fixtureURI());
        const std::shared_ptr<HypervisorBackend> first = factory.makeBackend(connection);
        const std::shared_ptr<HypervisorBackend> second = factory.makeBackend(connection);
        QVERIFY(first != second);
        QCOMPARE(first->kind(), QStringLiteral("libvirt"));
        QCOMPARE(second->kind(), QStringLiteral("libvirt"));

        const ServerDefinition db = makeServer(QStringLiteral("DB"), QStringLiteral("db-server"));
        Outcome<QString> started(QString{});
        // Starts db-server through the first connection only. The second must still report it as
        // stopped below, which it could not if both backends shared one connection.
        QVERIFY(waitFor(powerOf(first, db, PowerAction::start, &started)));
        QVERIFY2(started.ok(), qPrintable(started.errorDescription()));
        VMStatus status;
        QVERIFY(waitFor(statusOf(first, db, &status)));
        QCOMPARE(status, VMStatus::running());
        QVERIFY(waitFor(statusOf(second, db, &status)));
        QCOMPARE(status, VMStatus::stopped());
    }

    // The first start decides with the factory's own looks: its prlctl paths, its
    // workspace and its libvirt candidates and prober.
    void theFirstStartUsesTheFactorysLooks()
    {
        TestEnvironment t;
        BackendSettings settings = settingsFor(t);
        settings.libvirtCandidates = {QStringLiteral("test:///system-like"), QStringLiteral("test:///session-like")};
        QStringList asked;
        // Both URIs open: the session one reports 2 domains, the system one 0. An empty system
        // connection gives way to a session with domains, hence the choice expected below.
        settings.libvirtProbe = [&asked](QString uri, bool readOnly) -> QCoro::Task<LibvirtProbe> {
            asked << uri + (readOnly ? QStringLiteral(" (read-only)") : QString());
            co_return LibvirtProbe{true, uri.contains(QLatin1String("session")) ? 2 : 0};
        };
        const BackendFactory factory(settings);
        FirstStart first;
        // The lambda is kept in a named variable because the coroutine reaches its captures
        // through the lambda object, which therefore has to live until waitFor returns.
        auto decide = [&]() -> QCoro::Task<> { first = co_await factory.firstStart(); };
        QVERIFY(waitFor(decide()));
        QCOMPARE(first.choice, HypervisorChoice::libvirt(QStringLiteral("test:///session-like")));
        QVERIFY(first.found);
        QCOMPARE(first.detected, (QStringList{"test:///system-like", "test:///session-like"}));
        // Sorted because the test does not fix which connection is asked first; what counts is
        // that only the system one is asked read-only.
        asked.sort();
        QCOMPARE(asked, (QStringList{"test:///session-like", "test:///system-like (read-only)"}));

        // The look on its own must report the same URIs, in the same order, as the first start
        // did.
        std::optional<LibvirtLooks> looks;
        auto look = [&]() -> QCoro::Task<> { looks = co_await factory.lookAtLibvirtConnections(); };
        QVERIFY(waitFor(look()));
        QVERIFY(looks);
        QCOMPARE(looks->detected(), first.detected);
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestBackendFactory)
#include "tst_backendfactory.moc"
