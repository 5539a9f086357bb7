#pragma once

// log2f and powf as the GNU C library computes them, in portable C++, so that
// the analysis gives the same bits on every system and every processor: the C
// libraries of Linux and Windows round some results differently, and glibc
// itself picks a fused multiply-add variant on processors that have one.
namespace FloatMath
{
    float log2 (float x) noexcept;
    float pow (float x, float y) noexcept;
}
