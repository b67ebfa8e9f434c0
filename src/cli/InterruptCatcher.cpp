#include "cli/InterruptCatcher.h"

namespace attainex::cli {
namespace {

// A signal handler can reach nothing but globals; these two are all it touches.
std::atomic<bool> interrupted{false};
std::atomic<int> interrupts{0};  // seen during this computation
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler touches only lock-free atomics");

void OnInterrupt(int) {
    interrupted.store(true);
    if (interrupts.fetch_add(1) >= 2) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
    interrupted.store(false);
    interrupts.store(0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, nullptr, &previous_);
    if (previous_.sa_handler != SIG_IGN) installed_ = sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptCatcher::~InterruptCatcher() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
}

const std::atomic<bool>* InterruptCatcher::Flag() { return &interrupted; }

}  // namespace attainex::cli
