#!/usr/bin/python3
"""Writes analysis/FloatMathTables.h, the constants of our log2 and exp2.

    tools/float-math/make_tables.py > analysis/FloatMathTables.h

Every value is worked out here from its definition with Python's decimal
arithmetic at 80 significant digits (its ln and exp are correctly rounded at
that precision), then split into a pair of doubles hi + lo, hi being the
double nearest to the value and lo the double nearest to what remains.
The verification of the functions (make verify-math) checks every entry
against MPFR as well.
"""

import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 80

LOG_CELLS = 192          # cells of width 1/256 over [0.75, 1.5)
LOG_CELL_WIDTH = Fraction(1, 256)
LOG_FIRST = Fraction(3, 4)
EXP_STEPS = 64           # 2^(j/64), j = 0..63

LN2 = Decimal(2).ln()


def split(value):
    hi = float(value)
    lo = float(value - Decimal(hi))
    return hi, lo


def nearest_float(fraction):
    # Rounded to double, then to float: any 24-bit value near 1/c serves.
    return struct.unpack("f", struct.pack("f", float(fraction)))[0]


def log_cell_factor(j):
    """r_j: a float near 1/c_j for the centre c_j of cell j; exactly 1 for
    the two cells that touch 1, so that log2 needs no table term there."""
    low = LOG_FIRST + j * LOG_CELL_WIDTH
    if low == 1 or low + LOG_CELL_WIDTH == 1:
        return 1.0
    centre = low + LOG_CELL_WIDTH / 2
    return nearest_float(1 / centre)


def pair(hi, lo):
    return "{ %s, %s }" % (hi.hex(), lo.hex())


def main():
    out = []
    out.append("#pragma once")
    out.append("")
    out.append("// Written by tools/float-math/make_tables.py: do not edit by hand.")
    out.append("")
    out.append("namespace FloatMathTables")
    out.append("{")
    out.append("    struct Pair")
    out.append("    {")
    out.append("        double hi, lo;")
    out.append("    };")
    out.append("")
    out.append("    // ln 2 and 1 / ln 2.")
    out.append("    constexpr Pair ln2 = %s;" % pair(*split(LN2)))
    out.append("    constexpr Pair inverseLn2 = %s;" % pair(*split(1 / LN2)))
    out.append("")
    out.append("    // For each cell j of width 1/256 over [0.75, 1.5): a float factor r near")
    out.append("    // the inverse of the cell's centre, and -log2 (r).")
    out.append("    struct LogCell")
    out.append("    {")
    out.append("        double factor;")
    out.append("        Pair minusLog2OfFactor;")
    out.append("    };")
    out.append("")
    out.append("    constexpr int logCells = %d;" % LOG_CELLS)
    out.append("    constexpr LogCell logCell[logCells] = {")
    for j in range(LOG_CELLS):
        r = log_cell_factor(j)
        minus_log2 = -(Decimal(r).ln() / LN2)
        out.append("        { %s, %s }," % (r.hex(), pair(*split(minus_log2))))
    out.append("    };")
    out.append("")
    out.append("    // 2^(j / 64) for j = 0..63.")
    out.append("    constexpr int expSteps = %d;" % EXP_STEPS)
    out.append("    constexpr Pair exp2Step[expSteps] = {")
    for j in range(EXP_STEPS):
        value = (Decimal(j) / EXP_STEPS * LN2).exp()
        out.append("        %s," % pair(*split(value)))
    out.append("    };")
    out.append("}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
