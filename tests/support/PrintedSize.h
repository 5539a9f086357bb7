#pragma once

#include "analysis/EditorSize.h"

#include <ostream>

// An editor's size in a failed test's message, as WIDTHxHEIGHT.
inline void PrintTo (const EditorSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}
