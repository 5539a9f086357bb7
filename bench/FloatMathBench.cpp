/*
 * Compares FloatMath's log2 and exp2 with the C library's log2 and pow. The two arrays of
 * arguments are filled once at start-up and run feeds them to the function under test, so a
 * function and its rival get the same numbers in the same order.
 */
#include "analysis/FloatMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // Arguments as the analysis meets them: ratios of a pitch to the
    // reference, and octaves from the reference.
    std::vector<float> uniform (float low, float high)
    {
        constexpr size_t count = 4096;
        std::mt19937 random (20261216);
        std::uniform_real_distribution<float> distribution (low, high);
        std::vector<float> values (count);

        for (auto& v : values)
            v = distribution (random);

        return values;
    }

    template <typename Function>
    void run (benchmark::State& state, const std::vector<float>& arguments, Function function)
    {
        for (auto _ : state)
            for (const auto x : arguments)
                benchmark::DoNotOptimize (function (x));

        // One iteration is a whole pass of 4096 calls, so 8192 ns in the time column means 2 ns a
        // call; the item rate counts single calls.
        state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) arguments.size());
    }

    // log2 of these bounds is about -3.13 and 1.77, which the range of octaves just covers.
    const auto ratios = uniform (55.0f / 480.0f, 1400.0f / 410.0f);
    const auto octaves = uniform (-3.2f, 1.8f);

    void log2Ours (benchmark::State& state) { run (state, ratios, FloatMath::log2); }
    void log2CLibrary (benchmark::State& state)
    {
        // std::log2 is overloaded, so Function could not be deduced from its bare name; the lambda
        // picks the float version.
        run (state, ratios, [] (float x) { return std::log2 (x); });
    }
    void exp2Ours (benchmark::State& state) { run (state, octaves, FloatMath::exp2); }
    void exp2CLibraryPow (benchmark::State& state)
    {
        run (state, octaves, [] (float y) { return std::pow (2.0f, y); });
    }
}

BENCHMARK (log2Ours);
BENCHMARK (log2CLibrary);
BENCHMARK (exp2Ours);
BENCHMARK (exp2CLibraryPow);
