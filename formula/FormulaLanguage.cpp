#include "formula/FormulaLanguage.h"

namespace tsurf {

// What a user needs to type a formula; keep it to one screen.
const char* const FormulaLanguagePage =
    "A formula is f(x, y, z); the program draws the surface f(x, y, z) = 0.\n"
    "\n"
    "Numbers: 2, 0.5, 1e-3. Variables: x, y, z. Constant: pi.\n"
    "Operators: + - * / and ^ (power), with brackets ( ) for grouping.\n"
    "Functions: sin, cos, tan, exp, ln, sqr (square), sqrt, abs, arcsin, arccos,\n"
    "arctan and F (factorial): sin(3*x). Upper or lower case alike.\n"
    "\n"
    "Binding, strongest first: ^; a function (sin(x)^2 is the sine of x squared);\n"
    "* and /; a leading minus (-x^2 is -(x^2)); + and -. Same levels go left to\n"
    "right: 2^3^2 is 64, 8/4/2 is 1. A minus right after another operator needs\n"
    "brackets: x*(-y), 2^(-1).\n"
    "\n"
    "There is no implicit multiplication (write 2*x, not 2x) and no blank inside a\n"
    "formula.\n"
    "\n"
    "Examples: x^2+y^2-1 (a cylinder), x^2+y^2/2-z^2/3-1 (a hyperboloid),\n"
    "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x) (a gyroid).";

}  // namespace tsurf
