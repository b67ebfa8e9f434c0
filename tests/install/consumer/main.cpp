// Calls the one entry point of an installed Attainex: the probability that a
// triangle of links at 0.9 is connected, 3 p^2 - 2 p^3 = 0.972.

#include <cmath>
#include <cstdio>

#include "model/GraphWork.h"
#include "model/Version.h"
#include "reliability/Engine.h"

int main() {
    attainex::Request request;
    attainex::ReadGraphEdgeList(request.network, "1,1,2", "2,3,3", "0.9", "");
    request.measure = attainex::Measure::AllTerminal;
    const attainex::Answer answer = attainex::Compute(request);
    if (!answer.value || std::abs(*answer.value - 0.972) > 1e-12) {
        std::printf("wrong answer\n");
        return 1;
    }
    std::printf("attainex %.*s: %.3f\n", static_cast<int>(attainex::Version.size()), attainex::Version.data(),
                *answer.value);
    return 0;
}
