#include "formula/FormulaLanguage.h"

namespace tsurf {

// The page is written once, in the README's section on the formula language, and built in
// from there (see CMakeLists.txt), so that the two cannot drift apart.
const char* const FormulaLanguagePage =
#include "FormulaLanguagePage.inc"
    ;

}  // namespace tsurf
