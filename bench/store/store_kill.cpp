// Kills a process at random moments while it writes the settings and a
// large server list, then opens the store as the next start would. Prints
// what it saw; exits 1 when any start found the store unreadable, a value
// that is neither the old nor the new one, or a file moved aside.
//
//   store_kill [CYCLES] [SERVERS]      (defaults: 1000 cycles, 10000 servers)
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "common/json.h"
#include "store/preference_store.h"

namespace fs = std::filesystem;

namespace {

std::string serverList(int count, int generation) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"name", "Server " + std::to_string(i) + " g" + std::to_string(generation)},
                        {"flag", "vn"},
                        {"data", "vless://6a1c2d3e-0000-4000-8000-00000000abcd@10.0.0." +
                                     std::to_string(i % 250) + ":443?type=tcp&security=reality#S" +
                                     std::to_string(i)}});
    }
    return list.dump();
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int servers = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir dir;
    if (!dir.isValid()) return 2;
    const std::string path = dir.filePath(QStringLiteral("preferences.json")).toStdString();
    // Two lists that differ in every entry, so a value from neither is seen.
    const std::string lists[2] = {serverList(servers, 0), serverList(servers, 1)};
    std::mt19937 random(20261216);

    const auto writer = [&](int cycle) {
        PreferenceStore store(path);
        store.setString("DATA_LIST", lists[cycle % 2]);
        store.setInt("DATA_INDEX", cycle);
        store.setString("KEY_LOCALE", cycle % 2 ? "en" : "vi");
        store.setInt("generation", cycle);
        store.flush();
    };
    // Two runs to the end first (the second over an existing file, as every
    // later one): the kills land anywhere up to three times as long.
    long long runMicros = 0;
    for (int warm = 0; warm < 2; ++warm) {
        const auto timed = std::chrono::steady_clock::now();
        const pid_t first = ::fork();
        if (first == 0) {
            writer(0);
            ::_exit(0);
        }
        ::waitpid(first, nullptr, 0);
        runMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - timed)
                        .count();
    }
    const auto window = static_cast<unsigned>(runMicros * 3 + 1);

    int killedWhileWriting = 0, finished = 0, unreadable = 0, foreign = 0, movedAside = 0,
        newSeen = 0;
    long long lastGeneration = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const pid_t child = ::fork();
        if (child < 0) return 2;
        if (child == 0) {
            writer(cycle);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) {
            ++killedWhileWriting;
        } else {
            ++finished;
        }

        for (const auto& entry : fs::directory_iterator(dir.path().toStdString())) {
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
                ++movedAside;
        }
        PreferenceStore next(path);
        const auto generation = next.getInt("generation");
        const auto list = next.getString("DATA_LIST");
        const auto index = next.getInt("DATA_INDEX");
        if (!list || !generation) ++unreadable;  // the first run wrote both
        // Each key holds a value some run wrote in full.
        if (list && *list != lists[0] && *list != lists[1]) ++foreign;
        if (index && (*index < 0 || *index > cycle)) ++foreign;
        if (generation) {
            if (*generation < lastGeneration || *generation > cycle) ++foreign;
            if (*generation == cycle) ++newSeen;
            lastGeneration = *generation;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "cycles %d (servers %d, file %.1f MB, one uninterrupted run %.1f ms): killed while "
        "running %d, finished first %d, new content seen %d\n",
        cycles, servers, double(fs::file_size(path)) / 1e6, double(runMicros) / 1000.0,
        killedWhileWriting, finished, newSeen);
    std::printf("unreadable %d, neither old nor new %d, moved aside %d; %.1f s\n", unreadable,
                foreign, movedAside, seconds);
    return unreadable == 0 && foreign == 0 && movedAside == 0 ? 0 : 1;
}
