#pragma once
// Runs deep recursions (factoring, depth-first search) on a thread of their
// own with a large stack, so that the largest networks the records can hold do
// not overflow the caller's stack. Exceptions reach the caller unchanged.

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace attainex {

// Stack for the recursion thread: reserved address space only, pages are
// touched (and so used) only as deep as the recursion actually goes.
constexpr std::size_t LargeStackBytes = std::size_t{1} << 30;

template <class Fn>
auto RunWithLargeStack(Fn&& fn, std::size_t stackBytes = LargeStackBytes) -> std::invoke_result_t<Fn&> {
    using Result = std::invoke_result_t<Fn&>;
    struct Job {
        Fn* fn;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<Result>, char, std::optional<Result>> result;
    } job{&fn, nullptr, {}};

    auto body = [](void* arg) -> void* {
        Job& j = *static_cast<Job*>(arg);
        try {
            if constexpr (std::is_void_v<Result>) (*j.fn)();
            else j.result.emplace((*j.fn)());
        } catch (...) {
            j.error = std::current_exception();
        }
        return nullptr;
    };

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, body, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread to be had (resource limits): run here, which is fine for
        // all but the very deepest recursions.
        if constexpr (std::is_void_v<Result>) return fn();
        else return fn();
    }
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
    if constexpr (!std::is_void_v<Result>) return std::move(*job.result);
}

}  // namespace attainex
