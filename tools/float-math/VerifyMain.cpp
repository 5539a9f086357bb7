// make verify-math: log2 and 2^y against MPFR on every float there is.

#include "MathSample.h"
#include "MpfrReference.h"
#include "analysis/FloatMath.h"
#include "analysis/FloatMathTables.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Compares bits, so +0 and -0 count as different. Any NaN matches any other, whatever its
    // payload or sign.
    bool sameResult (float a, float b)
    {
        return MathSample::bitsOf (a) == MathSample::bitsOf (b) || (std::isnan (a) && std::isnan (b));
    }

    // Totals for one function, shared by its worker threads. The counters are atomic; printed is
    // plain and is touched only while printing is held.
    struct Tally
    {
        std::atomic<std::uint64_t> checked { 0 }, mismatches { 0 }, fallbacks { 0 };
        std::mutex printing;
        int printed = 0;
    };

    // Checks the bit patterns from begin up to, but not including, end. It counts in locals and
    // adds them to the tally once, so the threads do not contend for the atomics on every float.
    template <typename Function, typename Reference, typename FastStage, typename InDomain>
    void checkChunk (std::uint64_t begin, std::uint64_t end, Function function, Reference reference, FastStage fast, InDomain inDomain, const char* name, Tally& tally)
    {
        constexpr int mismatchesShown = 20;
        std::uint64_t checked = 0, mismatches = 0, fallbacks = 0;

        // The counter stays 64 bits wide because the last chunk ends at 2^32, which a 32-bit
        // counter could never reach.
        for (auto bits = begin; bits < end; ++bits)
        {
            const auto x = MathSample::floatFromBits ((std::uint32_t) bits);
            const auto ours = function (x);
            const auto exact = reference (x);
            ++checked;

            float ignored;

            // The fast stage returns false when it cannot decide the rounding. Only inputs in the
            // domain count, so special cases do not swell the figure.
            if (inDomain (x) && ! fast (x, ignored))
                ++fallbacks;

            if (! sameResult (ours, exact))
            {
                ++mismatches;
                const std::lock_guard<std::mutex> lock (tally.printing);

                // The limit spans all threads, not each chunk. Later mismatches are still counted,
                // just not printed.
                if (tally.printed++ < mismatchesShown)
                    std::printf ("  %s (%a): ours %a, MPFR %a\n", name, (double) x, (double) ours, (double) exact);
            }
        }

        tally.checked += checked;
        tally.mismatches += mismatches;
        tally.fallbacks += fallbacks;
    }

    // Every one of the 2^32 bit patterns, in chunks shared among the cores.
    template <typename Function, typename Reference, typename FastStage, typename InDomain>
    bool checkEveryFloat (const char* name, Function function, Reference reference, FastStage fast, InDomain inDomain)
    {
        constexpr std::uint64_t patterns = std::uint64_t (1) << 32;
        constexpr std::uint64_t chunk = std::uint64_t (1) << 20;

        Tally tally;
        std::atomic<std::uint64_t> next { 0 };
        const auto start = std::chrono::steady_clock::now();

        std::vector<std::thread> workers;
        // hardware_concurrency may return 0 when the number is unknown; one worker then does
        // everything.
        const auto threads = std::max (1u, std::thread::hardware_concurrency());

        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back ([&] {
                // Each fetch_add hands a chunk to exactly one thread: 0, then 1048576, and so on
                // through 4096 chunks. A thread stops when its start reaches 2^32, which the
                // 64-bit counter can pass without wrapping.
                for (auto begin = next.fetch_add (chunk); begin < patterns; begin = next.fetch_add (chunk))
                    checkChunk (begin, begin + chunk, function, reference, fast, inDomain, name, tally);
            });

        // The workers hold references to this function's locals, and the totals are complete only
        // once all have finished.
        for (auto& worker : workers)
            worker.join();

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        std::printf ("%s: %llu inputs checked, %llu mismatches; the fast stage fell back on %llu; %.0f s\n",
                     name,
                     (unsigned long long) tally.checked.load(),
                     (unsigned long long) tally.mismatches.load(),
                     (unsigned long long) tally.fallbacks.load(),
                     seconds);
        std::fflush (stdout);
        return tally.mismatches == 0;
    }

    bool checkTables()
    {
        using namespace FloatMathTables;
        // A pair of doubles carries roughly 106 bits, so this bound leaves a little room for
        // rounding in the last places.
        constexpr double tableAccuracy = 0x1p-104;

        auto worst = std::max (MpfrReference::relativeErrorOfLn2 (ln2.hi, ln2.lo, false),
                               MpfrReference::relativeErrorOfLn2 (inverseLn2.hi, inverseLn2.lo, true));

        // The table holds minus the logarithm, hence the flipped signs. A factor of 1 is passed
        // over because its logarithm is 0 and a relative error would divide by it.
        for (const auto& cell : logCell)
            if (cell.factor != 1.0)
                worst = std::max (worst, MpfrReference::relativeErrorOfLog2 (cell.factor, -cell.minusLog2OfFactor.hi, -cell.minusLog2OfFactor.lo));

        // Entry j stands for 2^(j / expSteps), so entry 0 is compared with exactly 1.
        for (int j = 0; j < expSteps; ++j)
            worst = std::max (worst, MpfrReference::relativeErrorOfExp2 (j, expSteps, exp2Step[j].hi, exp2Step[j].lo));

        std::printf ("tables: largest relative error %a (at most %a allowed)\n", worst, tableAccuracy);
        return worst <= tableAccuracy;
    }
}

int main (int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";

    // A misspelt name must not check nothing and call that a pass.
    if (argc > 2 || ! (only.empty() || only == "log2" || only == "exp2"))
    {
        std::fprintf (stderr, "usage: quorvane-verify-math [log2|exp2]\n");
        return 2;
    }

    auto passed = checkTables();

    // The check stands left of && so that it runs even after an earlier failure, and one run
    // reports on everything asked for. Zero, negatives, infinities and NaN are still compared with
    // MPFR; the lambda only keeps them out of the fallback count.
    if (only.empty() || only == "log2")
        passed = checkEveryFloat (
                     "log2",
                     FloatMath::log2,
                     MpfrReference::log2,
                     FloatMath::Stages::log2Fast,
                     [] (float x) { return x > 0.0f && std::isfinite (x); })
                 && passed;

    // Both bounds are exclusive, and NaN fails both comparisons, so it is not counted as a
    // fallback either.
    if (only.empty() || only == "exp2")
        passed = checkEveryFloat (
                     "exp2",
                     FloatMath::exp2,
                     MpfrReference::exp2,
                     FloatMath::Stages::exp2Fast,
                     [] (float y) { return y > FloatMath::Stages::lowestExp2Argument && y < FloatMath::Stages::exp2Overflow; })
                 && passed;

    std::printf (passed ? "verify-math: every result is correctly rounded\n" : "verify-math: FAILED\n");
    // Status 1 means a table or a result failed, as distinct from 2 for a bad command line.
    return passed ? 0 : 1;
}
