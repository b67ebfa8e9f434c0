#include "ui/BackgroundRun.h"

#include <chrono>
#include <exception>
#include <utility>

#include "model/Errors.h"
#include "ui/ErrorMessages.h"

namespace attainex::ui {

BackgroundRun::BackgroundRun(QObject* parent) : QObject(parent) {}

BackgroundRun::~BackgroundRun() { Abandon(); }

bool BackgroundRun::Start(Request request, Work work) {
    if (running_ || worker_.joinable()) return false;
    cancel_ = false;
    const std::uint64_t run = ++runs_;
    request.cancel = &cancel_;
    // Reports come from the computing thread; the owner hears of them on its own.
    request.progress = [this, run](const ProgressReport& report) {
        QMetaObject::invokeMethod(
            this,
            [this, run, report] {
                if (running_ && run == runs_) emit Progress(report);
            },
            Qt::QueuedConnection);
    };
    running_ = true;
    worker_ = std::thread([this, run, request = std::move(request), work = std::move(work)] {
        QString error;
        // The monotonic clock: a run across midnight or a clock change still
        // measures its true length.
        const auto start = std::chrono::steady_clock::now();
        try {
            work(request);
        } catch (const Error& e) {
            error = ErrorMessage(e);
        } catch (const std::exception& e) {
            error = UnexpectedErrorMessage(e.what());
        }
        const auto stop = std::chrono::steady_clock::now();
        const qint64 elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
        QMetaObject::invokeMethod(
            this,
            [this, run, error, elapsedMs] {
                // A run given up by Abandon has nothing left to tell.
                if (!running_ || run != runs_) return;
                if (worker_.joinable()) worker_.join();
                running_ = false;
                emit Finished(error, elapsedMs);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void BackgroundRun::Abandon() {
    if (!worker_.joinable()) return;
    cancel_ = true;
    worker_.join();
    running_ = false;
}

}  // namespace attainex::ui
