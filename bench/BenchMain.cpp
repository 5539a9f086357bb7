// Runs the benchmarks, then prints what stopping the estimator's search at
// the first dip saves, and how much faster the dispatched estimator is than
// the plain scalar one.

#include "analysis/AnalysisWorker.h"
#include "analysis/PitchEstimator.h"
#include "bench/EstimatorBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
    // The time the analysis has for each window before the next one is due.
    double hopMicrosecondsAt (double rate)
    {
        // A hop of 480 samples, for example, would last 480 * 1.0e6 / 48000 = 10000 microseconds
        // at 48000 Hz.
        return AnalysisWorker::hopLength * 1.0e6 / rate;
    }

    // Prints the usual table as runs come in and keeps their times by name. The comparisons wait
    // for Finalize, since both benchmarks of a pair must have run by then.
    class RatioReporter final : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            benchmark::ConsoleReporter::ReportRuns (runs);

            // The time is in the unit its benchmark was registered with. Finalize prints it as
            // microseconds and divides it by a hop in microseconds, so the benchmarks have to use
            // that unit. A later run of the same name replaces the earlier one.
            for (const auto& run : runs)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }

        void Finalize() override
        {
            benchmark::ConsoleReporter::Finalize();

            std::printf ("\nWidest instruction set on this CPU: %s\n",
                         PitchEstimator::nameOf (PitchEstimator::widestInstructionSet()));

            for (auto set : PitchEstimator::availableInstructionSets())
                reportStoppingAtTheDip (set);

            std::printf ("\nThe estimator over the instruments' range against the search within 55 to 1300 Hz alone (time, and share of a hop):\n");

            for (const auto rate : EstimatorBench::rates)
                for (const auto& tone : EstimatorBench::rangeTones)
                {
                    const auto within = timeNamed (EstimatorBench::rangeNameFor (tone.name, rate, EstimatorBench::withinRange));
                    const auto full = timeNamed (EstimatorBench::rangeNameFor (tone.name, rate, EstimatorBench::fullRange));

                    // 0.0 means the benchmark didn't run, for instance because a filter left it
                    // out. Skipping the pair also keeps the division by within defined. With 50 us
                    // within and 60 us full, the line says 1.20 times.
                    if (within <= 0.0 || full <= 0.0)
                        continue;

                    const auto hopMicroseconds = hopMicrosecondsAt (rate);
                    std::printf ("%-5s at %6.0f Hz: within the range %8.1f us, full range %8.1f us (%.2f times; %.2f %% of a hop)\n",
                                 tone.name,
                                 rate,
                                 within,
                                 full,
                                 full / within,
                                 100.0 * full / hopMicroseconds);
                }

            for (const auto rate : EstimatorBench::rates)
            {
                const auto scalar = timeOf (PitchEstimator::InstructionSet::scalar, EstimatorBench::a4, rate, EstimatorBench::dip);
                // On a CPU whose widest set is scalar, both lookups find the same benchmark and
                // the line says 1.0 times.
                const auto dispatched = timeOf (PitchEstimator::widestInstructionSet(), EstimatorBench::a4, rate, EstimatorBench::dip);

                if (scalar <= 0.0 || dispatched <= 0.0)
                    continue;

                const auto hopMicroseconds = hopMicrosecondsAt (rate);
                std::printf ("A4 at %6.0f Hz: dispatched %.1f times faster than scalar; %.2f %% of a hop\n",
                             rate,
                             scalar / dispatched,
                             100.0 * dispatched / hopMicroseconds);
            }
        }

    private:
        std::map<std::string, double> times;

        double timeNamed (const std::string& name) const
        {
            const auto found = times.find (name);
            return found == times.end() ? 0.0 : found->second;
        }

        double timeOf (PitchEstimator::InstructionSet set, const std::string& signal, double rate, const char* mode) const
        {
            return timeNamed (EstimatorBench::nameFor (set, signal, rate, mode));
        }

        // Time with the search stopping at the first dip over the time with every lag.
        double ratio (PitchEstimator::InstructionSet set, const std::string& signal, double rate) const
        {
            const auto all = timeOf (set, signal, rate, EstimatorBench::allLags);
            // Below 1 the early stop saves time: 30 us against 40 us gives 0.750. 0.0 means that
            // one of the two wasn't measured.
            return all > 0.0 ? timeOf (set, signal, rate, EstimatorBench::dip) / all : 0.0;
        }

        void reportStoppingAtTheDip (PitchEstimator::InstructionSet set) const
        {
            double guitarSum = 0.0;
            int guitarCount = 0;

            // The printed text names 44100 and 48000 Hz, so these have to stay the first two
            // rates.
            for (const auto rate : { EstimatorBench::rates[0], EstimatorBench::rates[1] })
                for (const auto& string : EstimatorBench::guitar)
                {
                    guitarSum += ratio (set, string.name, rate);
                    ++guitarCount;
                }

            std::printf ("%s, time stopping at the dip / time of every lag: A4 at 44100 Hz %.3f; guitar strings at 44100 and 48000 Hz %.3f on average; noise",
                         PitchEstimator::nameOf (set),
                         ratio (set, EstimatorBench::a4, EstimatorBench::rates[0]),
                         guitarSum / guitarCount);

            for (const auto rate : EstimatorBench::rates)
                std::printf (" %.3f", ratio (set, EstimatorBench::noise, rate));

            // The rates are written out here, while the figures before them follow the order of
            // EstimatorBench::rates: the two have to change together.
            std::printf (" (44.1, 48, 96, 192 kHz)\n");
        }
    };
}

int main (int argc, char** argv)
{
    // Registration has to come before the run. Initialize takes the flags it knows out of argv, so
    // whatever is left for the next check is unknown and ends the program with 1.
    EstimatorBench::registerAll();
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    // The library calls ReportRuns as results arrive and Finalize after the last of them, which
    // prints the comparisons.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
