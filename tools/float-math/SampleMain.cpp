// Writes log2 and 2^y of every input of the sample, so that two builds (Linux
// and Windows, say) can be compared byte for byte:
//
//     quorvane-math-sample OUT
//
// OUT holds, for each input in turn, the input's bits and the result's bits as
// little-endian 32-bit words: the log2 sample first, then the 2^y sample.

#include "MathSample.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
    void append (std::vector<unsigned char>& out, float value)
    {
        constexpr int bytes = 4, bitsPerByte = 8;
        const auto bits = MathSample::bitsOf (value);

        for (int i = 0; i < bytes; ++i)
            out.push_back ((unsigned char) (bits >> (i * bitsPerByte)));
    }

    template <typename Function>
    void appendResults (std::vector<unsigned char>& out, const std::vector<float>& inputs, Function function)
    {
        for (const auto x : inputs)
        {
            append (out, x);
            append (out, function (x));
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: quorvane-math-sample OUT\n");
        return 2;
    }

    std::vector<unsigned char> out;
    appendResults (out, MathSample::log2Inputs(), FloatMath::log2);
    appendResults (out, MathSample::exp2Inputs(), FloatMath::exp2);

    auto* file = std::fopen (argv[1], "wb");

    if (file == nullptr || std::fwrite (out.data(), 1, out.size(), file) != out.size() || std::fclose (file) != 0)
    {
        std::fprintf (stderr, "quorvane-math-sample: cannot write %s\n", argv[1]);
        return 1;
    }

    std::printf ("%zu bytes\n", out.size());
    return 0;
}
