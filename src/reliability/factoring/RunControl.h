#pragma once
// How a running computation is watched and stopped from outside: a
// cancellation flag that any thread may set, a deadline on the monotonic
// clock, and a progress callback that is offered reports at most a few times
// a second.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace attainex {

using SteadyClock = std::chrono::steady_clock;

struct RunControl {
    const std::atomic<bool>* cancel = nullptr;
    std::optional<SteadyClock::time_point> deadline;
    // Called every few thousand steps of a long computation, with the steps
    // taken so far, so that its caller can report progress from within it.
    std::function<void(std::uint64_t steps)> heartbeat;

    bool CancelRequested() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    bool DeadlinePassed() const { return deadline && SteadyClock::now() >= *deadline; }
    bool StopRequested() const { return CancelRequested() || DeadlinePassed(); }
};

// Thrown through a computation that has no running bounds of its own (the
// k-terminal factoring) when its control asks it to stop; the routine that set
// the control catches it and answers with what it has. It is not an Error: it
// never reaches a user.
struct Interrupted {};

// Lets a report through at most once per interval; the clock is read only
// every `stride` offers, so a hot loop may offer on every step.
class Throttle {
public:
    explicit Throttle(std::chrono::milliseconds interval = std::chrono::milliseconds(200), unsigned stride = 1024)
        : interval_(interval), stride_(stride), next_(SteadyClock::now() + interval) {}

    bool Due() {
        if (++count_ % stride_ != 0) return false;
        const SteadyClock::time_point now = SteadyClock::now();
        if (now < next_) return false;
        next_ = now + interval_;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    unsigned stride_;
    unsigned count_ = 0;
    SteadyClock::time_point next_;
};

}  // namespace attainex
