#pragma once
// Formulas written by hand in C++ with the engine's arithmetic: every operation in
// extended precision, stored once as a double, and the long-double library functions. A
// plain per-node loop over them is the floor for exact results, and the engine's values
// are checked against them bit for bit before anything is timed.

#include <cmath>
#include <string_view>

namespace tsurf::bench {

using LD = long double;

// Each operation as the engine does it: extended, stored once as a double.
inline double Add(double a, double b) { return static_cast<double>(static_cast<LD>(a) + b); }
inline double Sub(double a, double b) { return static_cast<double>(static_cast<LD>(a) - b); }
inline double Mul(double a, double b) { return static_cast<double>(static_cast<LD>(a) * b); }
inline double Div(double a, double b) { return static_cast<double>(static_cast<LD>(a) / b); }
// A whole power is 1 x b x b ..., stored at each step; 1 x b is b.
inline double Square(double b) { return Mul(b, b); }
inline double Cube(double b) { return Mul(Mul(b, b), b); }
inline double Sin(double v) { return static_cast<double>(sinl(v)); }
inline double Cos(double v) { return static_cast<double>(cosl(v)); }
inline double Exp(double v) { return static_cast<double>(expl(v)); }
inline double Ln(double v) { return static_cast<double>(logl(v)); }
inline double Sqrt(double v) { return static_cast<double>(sqrtl(v)); }
inline double Atan(double v) { return static_cast<double>(atanl(v)); }

struct TWorkload {
  const char* Name;
  const char* Formula;
  double (*HandWritten)(double x, double y, double z);
};

// The 13 samples of the panel, the other workloads of the speed targets, and a heavy one.
inline constexpr TWorkload HandWrittenWorkloads[] = {
    {"S1", "x^2+y^2-1",
     [](double x, double y, double) { return Sub(Add(Square(x), Square(y)), 1); }},
    {"S2", "x^2+z^2-1",
     [](double x, double, double z) { return Sub(Add(Square(x), Square(z)), 1); }},
    {"S3", "y^2+z^2-1",
     [](double, double y, double z) { return Sub(Add(Square(y), Square(z)), 1); }},
    {"S4", "x^2-y^2-1",
     [](double x, double y, double) { return Sub(Sub(Square(x), Square(y)), 1); }},
    {"S5", "x^2-z^2-1",
     [](double x, double, double z) { return Sub(Sub(Square(x), Square(z)), 1); }},
    {"S6", "y^2-z^2-1",
     [](double, double y, double z) { return Sub(Sub(Square(y), Square(z)), 1); }},
    {"S7", "x^2-2*y", [](double x, double y, double) { return Sub(Square(x), Mul(2, y)); }},
    {"S8", "x^2-2*z", [](double x, double, double z) { return Sub(Square(x), Mul(2, z)); }},
    {"S9", "y^2-2*z", [](double, double y, double z) { return Sub(Square(y), Mul(2, z)); }},
    {"S10", "x^2+y^2/2-z^2/3-1",
     [](double x, double y, double z) {
       return Sub(Sub(Add(Square(x), Div(Square(y), 2)), Div(Square(z), 3)), 1);
     }},
    {"S11", "x^2+y^2/2-z^2/3",
     [](double x, double y, double z) {
       return Sub(Add(Square(x), Div(Square(y), 2)), Div(Square(z), 3));
     }},
    {"S12", "-x^2-y^2/2+z^2/3-1",
     [](double x, double y, double z) {
       return Sub(Add(Sub(-Square(x), Div(Square(y), 2)), Div(Square(z), 3)), 1);
     }},
    // The number 2z reads as 2.
    {"S13", "x^2-y^2/2-2z",
     [](double x, double y, double) { return Sub(Sub(Square(x), Div(Square(y), 2)), 2); }},
    {"F2", "x^2+y^2+z^2-4",
     [](double x, double y, double z) {
       return Sub(Add(Add(Square(x), Square(y)), Square(z)), 4);
     }},
    {"F3", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
     [](double x, double y, double z) {
       const double a = Mul(Sin(Mul(3, x)), Cos(Mul(3, y)));
       const double b = Mul(Sin(Mul(3, y)), Cos(Mul(3, z)));
       const double c = Mul(Sin(Mul(3, z)), Cos(Mul(3, x)));
       return Add(Add(a, b), c);
     }},
    {"F4", "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
     [](double x, double y, double z) {
       const double s = Add(Add(Add(Square(x), Square(y)), Square(z)), 3);
       return Sub(Square(s), Mul(16, Add(Square(x), Square(y))));
     }},
    {"F5", "exp(-(x^2+y^2+z^2))*cos(4*x)*cos(4*y)+ln(1+z^2)-0.5",
     [](double x, double y, double z) {
       const double e = Exp(-Add(Add(Square(x), Square(y)), Square(z)));
       const double product = Mul(Mul(e, Cos(Mul(4, x))), Cos(Mul(4, y)));
       return Sub(Add(product, Ln(Add(1, Square(z)))), 0.5);
     }},
    // 59 tokens: six functions, squares, a cube, quotients and a leading minus.
    {"Heavy", "sqrt(x^2+y^2+1)*cos(x*y)-exp(-z^2/4)*sin(x+y+z)+ln(1+x^2*y^2)/(2+z^2)-arctan(x-y)^3",
     [](double x, double y, double z) {
       const double root = Sqrt(Add(Add(Square(x), Square(y)), 1));
       const double wave = Mul(root, Cos(Mul(x, y)));
       const double damped = Mul(Exp(-Div(Square(z), 4)), Sin(Add(Add(x, y), z)));
       const double logarithm = Div(Ln(Add(1, Mul(Square(x), Square(y)))), Add(2, Square(z)));
       return Sub(Add(Sub(wave, damped), logarithm), Atan(Cube(Sub(x, y))));
     }},
};

// The workload of the given name.
inline const TWorkload& HandWrittenWorkload(const char* name) {
  for (const TWorkload& workload : HandWrittenWorkloads) {
    if (std::string_view(workload.Name) == name) return workload;
  }
  return HandWrittenWorkloads[0];
}

}  // namespace tsurf::bench
