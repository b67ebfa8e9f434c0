#pragma once
// Checks that a computation shared among threads answers the same, to the
// last bit, on any number of them.

#include <gtest/gtest.h>

#include <cstring>

#include "reliability/frontier/Compose.h"

namespace attainex::test {

// The options o on `threads` threads.
inline FrontierOptions On(unsigned threads, FrontierOptions o = {}) {
    o.threads = threads;
    return o;
}

inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline void ExpectSameBits(const FrontierResult& a, const FrontierResult& b) {
    EXPECT_EQ(a.stop, b.stop);
    EXPECT_EQ(a.exact, b.exact);
    EXPECT_TRUE(SameBits(a.lower, b.lower)) << a.lower << " vs " << b.lower;
    EXPECT_TRUE(SameBits(a.upper, b.upper)) << a.upper << " vs " << b.upper;
    if (a.exact) {
        EXPECT_TRUE(SameBits(a.value, b.value)) << a.value << " vs " << b.value;
    }
    EXPECT_EQ(a.peakStates, b.peakStates);
    EXPECT_EQ(a.statesSetAside, b.statesSetAside);
}

// run(options) on 2 and on 4 threads answers as `one` did on one thread.
template <class Run>
void ExpectSameOnMoreThreads(const FrontierResult& one, Run&& run, const FrontierOptions& options = {}) {
    for (const unsigned threads : {2u, 4u}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        ExpectSameBits(one, run(On(threads, options)));
    }
}

}  // namespace attainex::test
