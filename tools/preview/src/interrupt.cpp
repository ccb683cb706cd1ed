/*
 * Three process-wide atomics link the signal handler to the rest of the program. The handler
 * records a signal and, if allowed, ends the process there; otherwise the number waits for
 * interrupt_signal() to be polled, or for WritingScope's destructor to act on it.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace sorn::preview {

namespace {

constexpr char kMessage[] = "sorn-preview: interrupted; nothing half-written was left behind\n";

std::atomic<int> g_signal{0};
std::atomic<bool> g_exit_at_once{false};
std::atomic<bool> g_writing{false};

extern "C" void on_interrupt(int signal) {
    int none = 0;
    // The exchange succeeds only while g_signal is 0, so a later signal cannot change the number
    // the exit status is made from.
    g_signal.compare_exchange_strong(none, signal);
    if (g_exit_at_once.load() && !g_writing.load()) {
        // Both async-signal-safe; nothing is open for writing.
        (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(128 + g_signal.load());
    }
}

}  // namespace

void install_interrupt_handlers(bool exit_at_once) {
    g_exit_at_once.store(exit_at_once);
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

int interrupt_signal() noexcept {
    return g_signal.load();
}

WritingScope::WritingScope() noexcept {
    g_writing.store(true);
}

WritingScope::~WritingScope() {
    // Lowered before g_signal is checked: a signal landing between the two steps then exits in the
    // handler instead of going unnoticed.
    g_writing.store(false);
    // A signal that came while writing ends the process now.
    if (g_exit_at_once.load() && g_signal.load() != 0) {
        (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        _exit(128 + g_signal.load());
    }
}

}  // namespace sorn::preview
