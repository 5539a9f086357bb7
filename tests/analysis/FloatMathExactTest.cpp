/*
 * Compares the float log2 and exp2 with MPFR results bit for bit over sampled inputs, then
 * measures the constants behind them. Both function tests hand their inputs to one comparison,
 * which counts mismatches of the whole function and of its accurate stage apart, so a failure
 * shows which path went wrong. The table test bounds relative errors instead.
 */
#include "analysis/FloatMath.h"
#include "analysis/FloatMathTables.h"
#include "tools/float-math/MathSample.h"
#include "tools/float-math/MpfrReference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct Mismatches
    {
        int whole = 0, accurateStage = 0;
    };

    // Both the function and its accurate stage alone, on every input of the
    // sample (which holds every input the fast stage leaves to the accurate one).
    template <typename Function, typename AccurateStage, typename Reference>
    Mismatches compareWithMpfr (const std::vector<float>& inputs, Function function, AccurateStage accurate, Reference reference)
    {
        // Ten mismatches of each kind are printed in full. The counters go on past ten, because
        // the increment runs before its result is compared with this limit.
        constexpr int shown = 10;
        Mismatches mismatches;

        for (const auto x : inputs)
        {
            // Bits are compared, since == would take -0 for +0 and never accept a NaN.
            const auto exact = MathSample::bitsOf (reference (x));
            const auto ours = MathSample::bitsOf (function (x));
            const auto accurateOnly = MathSample::bitsOf (accurate (x));

            if (ours != exact && mismatches.whole++ < shown)
                ADD_FAILURE() << std::hexfloat << x << ": " << function (x) << ", nearest " << reference (x);

            if (accurateOnly != exact && mismatches.accurateStage++ < shown)
                ADD_FAILURE() << "accurate stage: " << std::hexfloat << x << ": " << accurate (x) << ", nearest " << reference (x);
        }

        return mismatches;
    }
}

TEST (FloatMathExact, Log2IsCorrectlyRoundedOnTheSample)
{
    const auto inputs = MathSample::log2Inputs();
    const auto mismatches = compareWithMpfr (inputs, FloatMath::log2, FloatMath::Stages::log2Accurate, MpfrReference::log2);

    EXPECT_EQ (mismatches.whole, 0) << "of " << inputs.size();
    EXPECT_EQ (mismatches.accurateStage, 0) << "of " << inputs.size();
}

TEST (FloatMathExact, Exp2IsCorrectlyRoundedOnTheSample)
{
    const auto inputs = MathSample::exp2Inputs();
    const auto mismatches = compareWithMpfr (inputs, FloatMath::exp2, FloatMath::Stages::exp2Accurate, MpfrReference::exp2);

    EXPECT_EQ (mismatches.whole, 0) << "of " << inputs.size();
    EXPECT_EQ (mismatches.accurateStage, 0) << "of " << inputs.size();
}

// The accurate stage leans on constants good to about 106 bits.
TEST (FloatMathExact, TablesHoldTheirValuesToTheLastBit)
{
    using namespace FloatMathTables;
    // This is 2^-104, four times 2^-106.
    constexpr double allowed = 0x1p-104;

    EXPECT_LE (MpfrReference::relativeErrorOfLn2 (ln2.hi, ln2.lo, false), allowed);
    EXPECT_LE (MpfrReference::relativeErrorOfLn2 (inverseLn2.hi, inverseLn2.lo, true), allowed);

    for (const auto& cell : logCell)
    {
        // A factor that survives the trip through float has at most 24 significant bits, so its
        // product with a 24-bit mantissa needs at most 48 of a double's 53.
        EXPECT_EQ (cell.factor, (double) (float) cell.factor) << "factor * m must be exact";

        // The logarithm of 1 is 0, which has no relative error, so that cell must hold exactly
        // zero. The other cells store the negated logarithm, hence the minus signs on both parts.
        if (cell.factor == 1.0)
            EXPECT_EQ (cell.minusLog2OfFactor.hi + cell.minusLog2OfFactor.lo, 0.0);
        else
            EXPECT_LE (MpfrReference::relativeErrorOfLog2 (cell.factor, -cell.minusLog2OfFactor.hi, -cell.minusLog2OfFactor.lo), allowed) << cell.factor;
    }

    for (int j = 0; j < expSteps; ++j)
        EXPECT_LE (MpfrReference::relativeErrorOfExp2 (j, expSteps, exp2Step[j].hi, exp2Step[j].lo), allowed) << j;
}
