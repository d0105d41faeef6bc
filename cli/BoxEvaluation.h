#pragma once
// tsurf-render's --eval-box and --eval-gradient: lines of boxes or points from a stream,
// one line of results per input line.

#include <cstdio>
#include <istream>
#include <string>

#include "formula/Calcul.h"

namespace tsurf {

// Reads every line "x1 x2 y1 y2 z1 z2" from in and prints "lo<TAB>hi<TAB>flags" for each,
// flags ok, may-fail or fails (lo and hi nan). Blank lines are skipped. A line that is not
// six finite numbers prints nothing at all: its number and what is wrong go to err, and the
// result is 1; otherwise 0. typedFormula is the formula as given, for the syntax message.
int EvaluateBoxLines(const TCompiledFormula& compiled, const std::string& typedFormula,
                     std::istream& in, std::FILE* out, std::FILE* err);

// The same for lines "x y z": "value<TAB>dx<TAB>dy<TAB>dz<TAB>message", the value and the
// message as --eval prints them, the partials 0 where there is no value.
int EvaluateGradientLines(const TCompiledFormula& compiled, const std::string& typedFormula,
                          std::istream& in, std::FILE* out, std::FILE* err);

}  // namespace tsurf
