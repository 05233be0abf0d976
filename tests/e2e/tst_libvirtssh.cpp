// SPDX-License-Identifier: MIT
// The libvirt backend on a qemu+ssh:// URI whose host key the user's ssh does not know yet
// (test_libvirt_connections_e2e.sh: a loopback sshd of its own, a daemon behind it): the
// open never waits on a terminal prompt; the host key is asked through the credential
// callback, and the connection opens once it is accepted, or fails at once when the user
// declines. Skips without VIREO_SSH_E2E_URI.
#include "hypervisor/CredentialPrompt.h"

#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <QtTest>

#ifdef VIREO_HAVE_LIBVIRT
#include "fixtures/TestDoubles.h"
#include "hypervisor/libvirt/LibvirtBackend.h"

namespace {

class HostKeyProvider : public CredentialProvider {
public:
    bool accept = true;
    QList<CredentialQuestion> asked;
    void ask(std::shared_ptr<CredentialRequest> request) override
    {
        asked += request->questions();
        if (!accept) {
            request->decline();
            return;
        }
        QStringList answers;
        for (const CredentialQuestion &question : request->questions())
            answers << (question.prompt.contains(QLatin1String("host key")) ? QStringLiteral("y") : QString());
        request->answer(answers);
    }
};

QStringList namesOf(const QList<ParallelsVM> &vms)
{
    QStringList names;
    for (const ParallelsVM &vm : vms)
        names << vm.name;
    return names;
}

} // namespace

class TestLibvirtSSH : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VIREO_SSH_E2E_URI"))
            QSKIP("run by test_libvirt_connections_e2e.sh");
    }

    void declinedHostKeyFailsAtOnce()
    {
        auto provider = std::make_shared<HostKeyProvider>();
        provider->accept = false;
        setCredentialProvider(provider);
        LibvirtBackend backend(qEnvironmentVariable("VIREO_SSH_E2E_URI"), std::chrono::seconds(20));
        QElapsedTimer clock;
        clock.start();
        Outcome<QList<ParallelsVM>> listed = Outcome<QList<ParallelsVM>>(QList<ParallelsVM>{});
        QVERIFY(waitFor([](LibvirtBackend &b, Outcome<QList<ParallelsVM>> &into) -> QCoro::Task<> {
            into = co_await b.listVMs();
        }(backend, listed)));
        QVERIFY(!listed);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!provider->asked.isEmpty());
        QVERIFY2(provider->asked.first().prompt.contains(QLatin1String("Accept SSH host key")),
                 qPrintable(provider->asked.first().prompt));
        QVERIFY(!QFileInfo(qEnvironmentVariable("VIREO_SSH_E2E_KNOWN_HOSTS")).size());
        setCredentialProvider(nullptr);
    }

    void acceptedHostKeyOpens()
    {
        auto provider = std::make_shared<HostKeyProvider>();
        setCredentialProvider(provider);
        LibvirtBackend backend(qEnvironmentVariable("VIREO_SSH_E2E_URI"), std::chrono::seconds(20));
        Outcome<QList<ParallelsVM>> listed = Outcome<QList<ParallelsVM>>(QList<ParallelsVM>{});
        QVERIFY(waitFor([](LibvirtBackend &b, Outcome<QList<ParallelsVM>> &into) -> QCoro::Task<> {
            into = co_await b.listVMs();
        }(backend, listed)));
        QVERIFY2(listed, qPrintable(listed ? QString() : listed.errorDescription()));
        QCOMPARE(namesOf(listed.value()), QStringList{QStringLiteral("e2e-second")});
        QCOMPARE(provider->asked.size(), 1); // the host key, and nothing else: the key file does the rest
        // Kept where the user's SSH keeps it, so the next open asks nothing.
        QVERIFY(QFileInfo(qEnvironmentVariable("VIREO_SSH_E2E_KNOWN_HOSTS")).size() > 0);
        setCredentialProvider(nullptr);
    }
};

#else

class TestLibvirtSSH : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void skipped() { QSKIP("built without libvirt"); }
};

#endif

// Ends as the program does (_Exit): libvirt's event thread, and libssh's state behind it,
// are still there at exit, and the C++ library's destructors of globals would race them.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestLibvirtSSH test;
    const int status = QTest::qExec(&test, argc, argv);
    std::fflush(nullptr);
    std::_Exit(status);
}
#include "tst_libvirtssh.moc"
