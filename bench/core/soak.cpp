// Resident memory of `orvelvpn-cli connect` over a long run: a VMess server
// (the Xray command built from the module the core runs; Debian's v2ray 4.34
// stalls about one request in 2,500 for ten seconds under this load, whatever
// the client) and an HTTP target on loopback, the CLI connected in proxy mode, and a
// thread fetching through its SOCKS port without pause. Prints one sample
// every interval, then the first, last and largest.
//
//   bench_core_soak [SECONDS=600] [INTERVAL=10]
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "peers.h"

namespace {

long rssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int totalSeconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 10;

    CoreTest::HttpTarget target;
    const auto server =
        E2e::startXray(Json{{"protocol", "vmess"},
                            {"settings", {{"clients", Json::array({{{"id", E2e::kUuid}}})}}},
                            {"streamSettings", {{"network", "tcp"}}}});
    QTemporaryDir dir;
    QProcess cli;
    cli.start(E2e::tool("ORVEL_CLI", ORVEL_CLI_PATH),
              {QStringLiteral("--store"), dir.filePath(QStringLiteral("store.json")),
               QStringLiteral("connect"), QStringLiteral("--type"), QStringLiteral("proxy"),
               QStringLiteral("--no-optimize"),
               QString::fromStdString(E2e::vmessLink(server->port(), "soak"))});

    // The port from "Starting xray-core on port N...", then the connected line.
    const QRegularExpression starting(
        QStringLiteral("^Starting xray-core on port (\\d+)\\.\\.\\."));
    quint16 port = 0;
    bool connected = false;
    QString lastStatus;
    const auto drain = [&] {
        while (cli.canReadLine()) {
            const QString line = QString::fromUtf8(cli.readLine()).trimmed();
            if (auto m = starting.match(line); m.hasMatch()) port = m.captured(1).toUShort();
            if (line.startsWith(QStringLiteral("Pure proxy mode"))) connected = true;
            if (line.startsWith(QStringLiteral("status "))) lastStatus = line;
        }
    };
    const QDeadlineTimer startDeadline(30000);
    while (!connected && !startDeadline.hasExpired() && cli.state() != QProcess::NotRunning) {
        cli.waitForReadyRead(200);
        drain();
    }
    if (!connected || port == 0) {
        std::fprintf(stderr, "the CLI did not connect: %s\n",
                     cli.readAllStandardError().constData());
        return 1;
    }
    const qint64 pid = cli.processId();

    std::atomic<bool> running{true};
    std::atomic<long long> fetched{0};
    std::atomic<long> failures{0};
    std::thread traffic([&] {
        const std::string path = "/bytes/262144";
        while (running) {
            const auto begin = std::chrono::steady_clock::now();
            const QByteArray answer = CoreTest::getThroughSocks(port, target.port(), path);
            const QByteArray body = E2e::okBody(answer);
            if (body.size() == 262144) {
                fetched += body.size();
            } else if (++failures <= 5) {
                // What a failed fetch looked like, for the first few.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - begin)
                                    .count();
                std::fprintf(stderr, "failed fetch after %lld ms: %lld bytes, head \"%s\"\n",
                             static_cast<long long>(ms), static_cast<long long>(answer.size()),
                             answer.left(40).replace("\r\n", " | ").constData());
            }
        }
    });

    std::vector<long> samples;
    const auto sample = [&](int t) {
        drain();
        const long kb = rssKb(pid);
        samples.push_back(kb);
        std::printf("t=%4ds rss=%6ld KiB fetched=%8.1f MiB failures=%ld  %s\n", t, kb,
                    static_cast<double>(fetched.load()) / (1 << 20), failures.load(),
                    lastStatus.toUtf8().constData());
        std::fflush(stdout);
    };
    sample(0);
    for (int t = interval; t <= totalSeconds; t += interval) {
        const QDeadlineTimer tick(interval * 1000);
        while (!tick.hasExpired()) {
            cli.waitForReadyRead(int(std::min<qint64>(tick.remainingTime(), 500)));
            drain();
        }
        sample(t);
    }
    running = false;
    traffic.join();

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const bool exited = cli.waitForFinished(15000);
    std::printf(
        "rss start=%ld KiB end=%ld KiB max=%ld KiB; fetched %.1f MiB, %ld failed fetches; "
        "cli exit %s %d\n",
        samples.front(), samples.back(), *std::max_element(samples.begin(), samples.end()),
        static_cast<double>(fetched.load()) / (1 << 20), failures.load(),
        exited && cli.exitStatus() == QProcess::NormalExit ? "code" : "abnormal", cli.exitCode());
    const QByteArray cliErrors = cli.readAllStandardError();
    if (!cliErrors.isEmpty()) std::printf("cli stderr:\n%s\n", cliErrors.constData());
    return exited && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0 ? 0 : 1;
}
