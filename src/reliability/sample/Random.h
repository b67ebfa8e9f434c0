#pragma once
// The random numbers of the estimators: xoshiro256++ (Blackman and Vigna),
// seeded by SplitMix64 from a seed and the number of the draw, so that draw
// i is the same whichever thread makes it and in whatever order.

#include <cmath>
#include <cstdint>

namespace attainex::sample {

class Random {
public:
    Random(std::uint64_t seed, std::uint64_t stream) {
        std::uint64_t x = seed ^ (0x9E3779B97F4A7C15ull * (stream + 1));
        for (std::uint64_t& s : state_) s = SplitMix(x);
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(state_[0] + state_[3], 23) + state_[0];
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }

    // Uniform in (0, 1]: 53 random bits, never 0.
    double Uniform() { return static_cast<double>((Next() >> 11) + 1) * 0x1.0p-53; }
    // Exponential of rate 1.
    double Exponential() { return -std::log(Uniform()); }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t SplitMix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_[4];
};

}  // namespace attainex::sample
