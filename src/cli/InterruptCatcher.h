#pragma once
// Ctrl-C during a computation asks it to stop with the bounds it has reached.

#include <atomic>

#include <signal.h>

namespace attainex::cli {

// While it lives, Ctrl-C sets the flag that Flag() points to, which the
// computation polls (Request::cancel). One Ctrl-C may arrive twice (sent to
// the process and to its group, as timeout(1) does), so the first two only
// set the flag; a third ends the program at once, the usual way. A program
// started with Ctrl-C ignored keeps ignoring it. One catcher at a time.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    static const std::atomic<bool>* Flag();

private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace attainex::cli
