#pragma once
// One computation of the core at a time on a worker thread, for a window that
// must stay responsive meanwhile. The request gets the run's cancellation flag
// and a progress callback; reports and the end of the run reach the owner on
// its own thread, as signals. The work keeps its result where it likes (the
// owner reads it once Finished has come: the thread is joined by then).

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include <QObject>
#include <QString>

#include "reliability/Engine.h"

namespace attainex::ui {

class BackgroundRun : public QObject {
    Q_OBJECT

public:
    using Work = std::function<void(const Request&)>;

    explicit BackgroundRun(QObject* parent = nullptr);
    // Stops a run that is still going and waits for it.
    ~BackgroundRun() override;

    // True from Start until Finished is emitted (or the run is abandoned).
    bool Running() const { return running_; }

    // Runs work(request) on the worker thread, with request.cancel and
    // request.progress set by the run. Refused (false) while a run is going.
    bool Start(Request request, Work work);

    // Asks the run to stop: engines answer with the bounds they reached.
    void Stop() { cancel_ = true; }

    // Stops the run and waits for its thread; Finished is not emitted.
    void Abandon();

signals:
    void Progress(const attainex::ProgressReport& report);
    // The run ended; `error` is the message of an error it raised, empty when
    // none. The elapsed time is measured on the monotonic clock.
    void Finished(const QString& error, qint64 elapsedMs);

private:
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    std::uint64_t runs_ = 0;  // the number of the latest run: late news of an earlier one is dropped
};

}  // namespace attainex::ui
