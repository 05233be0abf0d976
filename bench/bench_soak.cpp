// Many poll passes in a row against a fast prlctl: resident memory must stay flat after
// the first thousand (no growth beyond 5 %), and the run must be leak-free under LSan.
//   bench_soak [PASSES=10000] [SERVERS=1]
#include "app/VireoVMController.h"
#include "fixtures/TestDoubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

QCoro::Task<> passes(VireoVMController *vm, int count, std::vector<double> *rss, int *done)
{
    for (int i = 1; i <= count; ++i) {
        co_await vm->refreshAll();
        *done = i;
        if (i % 1000 == 0 || i == count)
            rss->push_back(residentMB());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int serverCount = argc > 2 ? std::atoi(argv[2]) : 1;

    TestEnvironment t;
    t.env.prlctlCandidates = {QStringLiteral(VIREO_FAST_PRLCTL)};
    t.env.statusInterval = std::chrono::hours(1); // only our passes, back to back
    QList<ServerDefinition> servers;
    for (int i = 0; i < serverCount; ++i)
        servers << makeServer(QStringLiteral("soak-%1").arg(i));
    t.storeServers(servers);
    int exitCode = 0;
    {
        VireoVMController vm(t.env);
        spinUntil([&] { return vm.statuses().size() == serverCount; }); // the start-up pass

        std::vector<double> rss;
        int done = 0;
        QElapsedTimer clock;
        clock.start();
        const double start = residentMB();
        waitFor(passes(&vm, count, &rss, &done), 3'600'000);
        const double seconds = clock.nsecsElapsed() / 1e9;

        std::printf("%d passes over %d server(s) in %.1f s (%.3f ms per pass); RSS at start %.1f MB\n", done,
                    serverCount, seconds, seconds * 1000.0 / done, start);
        std::printf("RSS per 1000 passes (MB):");
        for (double r : rss)
            std::printf(" %.1f", r);
        std::printf("\n");
        bool allRunning = true;
        for (const ServerDefinition &s : servers)
            allRunning = allRunning && vm.statusFor(s.id) == VMStatus::running();
        if (rss.size() >= 2) {
            double low = rss.front(), high = rss.front();
            for (double r : rss) {
                low = std::min(low, r);
                high = std::max(high, r);
            }
            const double growth = (rss.back() - rss.front()) / rss.front() * 100.0;
            std::printf("after the first 1000: min %.1f, max %.1f, last against first %+.2f %%\n", low, high, growth);
            if (high > rss.front() * 1.05)
                exitCode = 1;
        }
        if (done != count || !allRunning)
            exitCode = 1;
        std::printf("%s\n", exitCode == 0 ? "flat: PASS" : "FAIL");
    }
    return exitCode;
}
