/*
 * Prints whole lines under one mutex, queueing them in memory until start() or fail() opens the
 * log, which prints the queue in arrival order and lets later lines go straight out.
 */
#include "panel_log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace PanelLog {
namespace {

std::mutex gMutex;
bool gStarted = false;
std::vector<std::string> gHeld;

// Takes no lock itself: callers hold gMutex, which keeps text and newline together.
void write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void flushHeld() {
    for (const auto& held : gHeld) write(stdout, held);
    gHeld.clear();
}

}  // namespace

void line(const std::string& text) {
    std::lock_guard lock(gMutex);
    if (gStarted)
        write(stdout, text);
    else
        gHeld.push_back(text);
}

void start(const std::string& first) {
    std::lock_guard lock(gMutex);
    write(stdout, first);
    flushHeld();
    gStarted = true;
}

void fail(const std::string& error) {
    std::lock_guard lock(gMutex);
    flushHeld();
    gStarted = true;
    write(stderr, "orvelvpn-demo-panel: " + error);
}

}  // namespace PanelLog
