/*
 * Turns a refused allocation into the MemoryBoundError whose text the gradient sweeps hand to
 * StopForMemory.
 */
#include "reliability/FrontierTable.h"

#include "model/Errors.h"

namespace attainex::frontier {
namespace {

// Whole KB below a megabyte, whole MB above: "4 KB", "1 MB".
std::string Size(std::size_t bytes) {
    constexpr std::size_t kb = std::size_t{1} << 10, mb = std::size_t{1} << 20;
    // Rounds up: 1025 bytes give "2 KB", and one byte under a megabyte gives "1024 KB".
    if (bytes < mb) return std::to_string((bytes + kb - 1) / kb) + " KB";
    return std::to_string((bytes + mb - 1) / mb) + " MB";
}

}  // namespace

// `needed` is the whole total including the refused request, which Acquire has not yet counted, so
// used_ and peak_ stay unchanged.
void MemoryGuard::Refuse(std::size_t needed) const {
    throw MemoryBoundError("The frontier engine needs more than " + Size(needed) + " (limit " + Size(limit_) +
                           ") for this network, frontier width " + std::to_string(width_) +
                           ": raise the memory bound, or use the factoring engine");
}

}  // namespace attainex::frontier
