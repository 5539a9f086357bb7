// Runs the benchmarks, then sets each rate's dispatched estimator beside the
// plain scalar one and prints how much faster it is.

#include "analysis/PitchEstimator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            benchmark::ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }

        void Finalize() override
        {
            benchmark::ConsoleReporter::Finalize();

            std::printf ("\nWidest instruction set on this CPU: %s\n",
                         PitchEstimator::nameOf (PitchEstimator::widestInstructionSet()));

            for (const auto* rate : { "44100", "48000", "96000", "192000" })
            {
                const auto scalar = times.find (std::string ("estimateScalar/") + rate);
                const auto dispatched = times.find (std::string ("estimateDispatched/") + rate);

                if (scalar == times.end() || dispatched == times.end() || dispatched->second <= 0.0)
                    continue;

                const auto hopMicroseconds = 1024.0 * 1.0e6 / std::stod (rate);
                std::printf ("%6s Hz: dispatched %.1f times faster than scalar; %.1f %% of a hop\n",
                             rate,
                             scalar->second / dispatched->second,
                             100.0 * dispatched->second / hopMicroseconds);
            }
        }

    private:
        std::map<std::string, double> times;
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
