#include "reliability/frontier/StateStorage.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "model/Errors.h"

namespace attainex::frontier {
namespace {

// Whole KB below a megabyte, whole MB above: "4 KB", "1 MB".
std::string Size(std::size_t bytes) {
    constexpr std::size_t kb = std::size_t{1} << 10, mb = std::size_t{1} << 20;
    if (bytes < mb) return std::to_string((bytes + kb - 1) / kb) + " KB";
    return std::to_string((bytes + mb - 1) / mb) + " MB";
}

// Blocks this large are aligned to, and advised to use, huge pages.
constexpr std::size_t HugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateStates(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = nullptr;
    if (bytes >= HugePage) {
        block = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Only advice: where huge pages are not to be had, small ones serve.
        if (block != nullptr) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    } else {
        block = std::aligned_alloc(CacheLine, (bytes + CacheLine - 1) / CacheLine * CacheLine);
    }
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void FreeStates(void* block) { std::free(block); }

void MemoryGuard::Refuse(std::size_t needed) const {
    throw MemoryBoundError("The frontier engine needs more than " + Size(needed) + " (limit " + Size(limit_) +
                           ") for this network, frontier width " + std::to_string(width_) +
                           ": raise the memory bound, or use the factoring engine");
}

}  // namespace attainex::frontier
