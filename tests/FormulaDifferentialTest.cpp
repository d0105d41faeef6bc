// The compiled engine against the node-by-node reference: random formulas of the language,
// mutations of them and byte soups, at random and special points, one point at a time
// and in layers. Values must agree bit for bit, messages byte for byte, faults by kind.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formula/Calcul.h"
#include "formula/Reduction.h"

namespace tsurf {
namespace {

// Equality compares Value by its bits, so 0 and -0.0 differ and two NaNs match only with equal
// bits; Message and Fault must also match.
struct TOutcome {
  double Value = 0;
  std::string Message = "stale";
  std::optional<TFaultKind> Fault;

  bool operator==(const TOutcome& other) const {
    return std::bit_cast<std::uint64_t>(Value) == std::bit_cast<std::uint64_t>(other.Value) &&
           Message == other.Message && Fault == other.Fault;
  }
};

// A faulted outcome is shown by its fault kind alone; otherwise %.17g prints enough digits to tell
// any two doubles apart, so 0.1 shows as 0.10000000000000001, followed by the message in quotes.
std::string Describe(const TOutcome& outcome) {
  if (outcome.Fault) return std::string("fault ") + FaultText(*outcome.Fault);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", outcome.Value);
  return std::string(text) + " \"" + outcome.Message + '"';
}

// Control bytes and bytes from 127 up print as \xHH, so 0xC7 from the mutation alphabet reads \xC7
// and a failing soup or mutated formula can be copied from the test log.
std::string Escaped(const std::string& formula) {
  std::string text;
  for (const char byte : formula) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 32 || code >= 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      text += escape;
    } else {
      text += byte;
    }
  }
  return text;
}

// Random formulas of the language, with every operator, function, bracket, leading minus,
// number form, PI and variable letter, and some texts just outside it.
class TFormulaGenerator {
 public:
  explicit TFormulaGenerator(std::uint64_t seed) : random_(seed) {}

  // Modulo of the 64-bit draw gives a value in [0, n); n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

  std::string Formula() {
    // Resetting the depth makes the nesting cap count from the top of each new formula.
    depth_ = 0;
    return Expression();
  }

  // A formula with a few bytes inserted, removed or replaced. A whole power up to the 32-bit
  // limit on a variable takes seconds where the variable is near 1 (every step may change
  // the last bit), so mutations that would make one are drawn again.
  std::string Mutated() {
    for (;;) {
      std::string text = Mutation(Formula());
      if (!HasLongDigitRun(text)) return text;
    }
  }

  // Seven or more consecutive digits count as a long run, so "2^2147483647" (ten digits) and the
  // 30-digit number are both caught, while "1000" is not.
  static bool HasLongDigitRun(const std::string& text) {
    int run = 0;
    for (const char byte : text) {
      run = byte >= '0' && byte <= '9' ? run + 1 : 0;
      if (run >= 7) return true;
    }
    return false;
  }

 private:
  std::string Mutation(std::string text) {
    // A source formula that already holds a long run, from HugePower or the 30-digit number, is
    // replaced once; Mutated still checks the edited text, since inserted or replaced digits can
    // build a run.
    if (HasLongDigitRun(text)) text = Formula();
    static const std::string alphabet =
        "()+-*/^.0123456789xyzpPiIEeNnhH ,!sScCaAtTlLfFqQrR\xC7\xC8\xD3\xE8";
    const std::uint32_t edits = 1 + Below(3);
    for (std::uint32_t edit = 0; edit < edits; ++edit) {
      // A position equal to the size lets an insertion append; erase and replace skip that
      // position, and on empty text only an insertion changes anything.
      const std::size_t at = text.empty() ? 0 : Below(static_cast<std::uint32_t>(text.size() + 1));
      const char byte = alphabet[Below(static_cast<std::uint32_t>(alphabet.size()))];
      switch (Below(3)) {
        case 0:
          text.insert(at, 1, byte);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = byte;
          break;
      }
    }
    return text;
  }

 public:
  // Bytes of any value, most of them from the formula alphabet.
  std::string Soup() {
    static const std::string alphabet = "()()+-*/^.0123456789XYZxyzPIEhSINCOSARTLNFQ ";
    std::string text;
    // Lengths run from 0 to 23, and about one byte in eight takes any value from 0 to 255.
    const std::uint32_t length = Below(24);
    for (std::uint32_t k = 0; k < length; ++k) {
      text += Below(8) == 0 ? static_cast<char>(Below(256))
                            : alphabet[Below(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return text;
  }

 private:
  std::string Expression() {
    std::string text;
    // One expression in six starts with a minus; further terms follow with chance one third each
    // while the text stays under 120 bytes, which keeps formulas short.
    if (Below(6) == 0) text += '-';
    text += Term();
    while (Below(3) == 0 && text.size() < 120) {
      text += "+-"[Below(2)];
      text += Term();
    }
    return text;
  }

  std::string Term() {
    std::string text = Power();
    while (Below(3) == 0 && text.size() < 120) {
      text += "*/"[Below(2)];
      text += Power();
    }
    return text;
  }

  // One power in 30 is a huge whole power; otherwise each further ^ is added with chance one
  // fifth, so chains such as "x^2^(-1)" appear.
  std::string Power() {
    if (Below(30) == 0) return HugePower();
    std::string text = Primary();
    while (Below(5) == 0) {
      text += '^';
      text += Exponent();
    }
    return text;
  }

  // Whole exponents up to the 32-bit limit, on bases whose powers settle quickly.
  std::string HugePower() {
    static const char* bases[] = {"2", "0.5", "1", "(-1)", "0", "(-0.5)", "3", "(-2)", "1.5"};
    // Each exponent is appended bare after ^, so the negative ones are bracketed; "2147483648" is
    // one past the signed 32-bit maximum.
    static const char* exponents[] = {"2147483647",     "2147483646", "(-2147483648)", "2147483648",
                                      "(0-2147483647)", "1000",       "1075"};
    return std::string(bases[Below(std::size(bases))]) + '^' +
           exponents[Below(std::size(exponents))];
  }

  std::string Exponent() {
    static const char* exponents[] = {
        "2",     "2",  "3",      "0", "1", "4", "7",   "0.5",   "1.5",   "(-1)", "(-2)",  "(-3)",
        "(1/3)", "65", "(0-65)", "x", "y", "z", "(x)", "(y-z)", "(2*x)", "2.5",  "(-0.5)"};
    return exponents[Below(std::size(exponents))];
  }

  std::string Primary() {
    ++depth_;
    std::string text;
    // Past depth 4 only numbers and variables (choices 0 to 2) can be drawn, which ends the
    // recursion; at lower depth the odds are 1/7 number, 2/7 variable, 2/7 bracket and 2/7
    // function.
    const std::uint32_t choice = depth_ > 4 ? Below(3) : Below(7);
    switch (choice) {
      case 0:
        text = Number();
        break;
      case 1:
      case 2:
        text = Variable();
        break;
      case 3:
      case 4:
        text = '(' + Expression() + ')';
        break;
      default: {
        static const char* names[] = {"sin",  "cos", "exp",    "ln",     "arctan", "tan", "sqr",
                                      "sqrt", "abs", "arcsin", "arccos", "f!",     "cot", "arctg(",
                                      "SIN",  "Cos", "asin",   "sqrt",   "ln",     "f!"};
        text = names[Below(std::size(names))];
        // A quarter of calls take a bare variable, giving texts such as "sinx"; the rest take a
        // bracketed expression.
        text += Below(4) == 0 ? Variable() : '(' + Expression() + ')';
        break;
      }
    }
    --depth_;
    return text;
  }

  std::string Variable() {
    // x, y and z are listed twice, so they are drawn twice as often as the other letters.
    static const char* variables[] = {"x", "y", "z", "x", "y", "z", "X",  "Y", "Z",
                                      "t", "j", "r", "s", "c", "n", "pi", "PI"};
    return variables[Below(std::size(variables))];
  }

  std::string Number() {
    // Besides plain numbers the list holds malformed and glued forms such as "1e", "1.2.3", "."
    // and "2.5x".
    static const char* numbers[] = {"0",
                                    "1",
                                    "2",
                                    "3",
                                    "0.5",
                                    ".5",
                                    "2.",
                                    "10",
                                    "1.5",
                                    "0.001",
                                    "12",
                                    "170",
                                    "171",
                                    "1e",
                                    "2z",
                                    "2.5x",
                                    "1.2.3",
                                    ".",
                                    "123456789012345678901234567890",
                                    "0.000000000001",
                                    "0.0000000001",
                                    "3.14159",
                                    "1000000000",
                                    "16",
                                    "0.1"};
    return numbers[Below(std::size(numbers))];
  }

  std::mt19937_64 random_;
  int depth_ = 0;
};

// Draws coordinates for both engines from one seeded stream: a third from the special values, a
// third uniform in [-3, 3), and a third from an accumulated grid.
class TPointPicker {
 public:
  explicit TPointPicker(std::uint64_t seed) : random_(seed) {}

  double Coordinate() {
    // Signed zeros, tiny values, huge values, the largest double, the smallest subnormal and
    // smallest normal, ±2^63 and the neighbours of 1 one unit away.
    static const double special[] = {0,
                                     -0.0,
                                     1,
                                     -1,
                                     0.5,
                                     -0.5,
                                     2,
                                     -2,
                                     3,
                                     -3,
                                     1e-10,
                                     9e-11,
                                     1e-12,
                                     2e-12,
                                     -1e-12,
                                     1e300,
                                     -1e300,
                                     1e154,
                                     -1e155,
                                     1.7976931348623157e308,
                                     5e-324,
                                     2.2250738585072014e-308,
                                     0x1p63,
                                     -0x1p63,
                                     12,
                                     13,
                                     170,
                                     0.9999999999999999,
                                     1.0000000000000002,
                                     710,
                                     -746,
                                     1e20,
                                     2.5};
    switch (random_() % 3) {
      case 0:
        return special[random_() % std::size(special)];
      case 1:
        return std::uniform_real_distribution<double>(-3, 3)(random_);
      default: {
        // A grid coordinate as sampling accumulates it.
        double coordinate = -3;
        // Adding 0.06 up to 100 times accumulates rounding, so a grid value need not equal -3 +
        // k*0.06 computed directly.
        for (auto steps = random_() % 101; steps > 0; --steps) coordinate += 0.06;
        return coordinate;
      }
    }
  }

  // Check draws its own choices from this stream, so one seed fixes the entire run.
  std::mt19937_64& Random() { return random_; }

 private:
  std::mt19937_64 random_;
};

TOutcome Literal(const std::string& formula, const TCalculForm& holder) {
  TOutcome outcome;
  try {
    // Only TFloatFault is caught; Value and Message keep whatever the evaluator left in them
    // before the fault.
    detail::EvaluateLiterally(formula, holder, outcome.Value, outcome.Message);
  } catch (const TFloatFault& fault) {
    outcome.Fault = fault.Kind();
  }
  return outcome;
}

// Every layer of the grid axis x axis x zs, compiled, against the literal engine bit for bit.
void ExpectLayersMatchLiteral(const char* formula, const std::vector<double>& axis,
                              const std::vector<double>& zs) {
  const int n = static_cast<int>(axis.size());
  // The layer is n by n, and the row stride passed is axis.size(), so node (i, j) sits at i*n + j.
  std::vector<double> layer(axis.size() * axis.size());
  TCalculForm holder;
  const TCompiledFormula compiled(formula);
  for (const double z : zs) {
    // The layer call gets z directly, and holder.Z is set afterwards only for the literal
    // evaluations; a fault from either engine is not caught here and ends the test.
    compiled.EvaluateLayer(holder, z, axis.data(), n, axis.data(), n, layer.data(), axis.size());
    holder.Z = z;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        holder.X = axis[static_cast<std::size_t>(i)];
        holder.Y = axis[static_cast<std::size_t>(j)];
        const TOutcome expected = Literal(formula, holder);
        // ASSERT_EQ returns from this function at the first differing node, so only one mismatch
        // is reported per call.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(expected.Value),
                  std::bit_cast<std::uint64_t>(layer[static_cast<std::size_t>(i * n + j)]))
            << formula << " at (" << holder.X << ", " << holder.Y << ", " << z << ")";
      }
    }
  }
}

TOutcome Compiled(const TCompiledFormula& compiled, const TCalculForm& holder) {
  TOutcome outcome;
  try {
    // This mirrors Literal, so the two outcomes can be compared field by field.
    compiled.Evaluate(holder, outcome.Value, outcome.Message);
  } catch (const TFloatFault& fault) {
    outcome.Fault = fault.Kind();
  }
  return outcome;
}

class FormulaDifferential : public ::testing::Test {
 protected:
  // Compares one formula at a few points and over one small layer; false after a difference.
  bool Check(const std::string& formula) {
    const TCompiledFormula compiled(formula);
    TCalculForm holder;
    // One formula in four also gets random T, J, R, S, C and an N from -3 to 3 (a draw mod 7,
    // minus 3); the others keep the holder's defaults for those fields.
    if (points_.Random()() % 4 == 0) {
      holder.T = points_.Coordinate(), holder.J = points_.Coordinate();
      holder.R = points_.Coordinate(), holder.S = points_.Coordinate();
      holder.C = points_.Coordinate();
      holder.N = static_cast<std::int32_t>(points_.Random()() % 7) - 3;
    }
    for (int point = 0; point < 4; ++point) {
      holder.X = points_.Coordinate(), holder.Y = points_.Coordinate(),
      holder.Z = points_.Coordinate();
      const TOutcome expected = Literal(formula, holder);
      const TOutcome actual = Compiled(compiled, holder);
      Tally(expected);
      // The first differing point ends the check, which lets the caller stop the loop instead of
      // flooding the log.
      if (!(expected == actual)) {
        ADD_FAILURE() << "formula \"" << Escaped(formula) << "\" at (" << holder.X << ", "
                      << holder.Y << ", " << holder.Z << "): literal " << Describe(expected)
                      << ", compiled " << Describe(actual);
        return false;
      }
    }
    // The holder goes on by value, carrying the same T to N values into the layer check.
    return CheckLayer(formula, compiled, holder);
  }

  bool CheckLayer(const std::string& formula, const TCompiledFormula& compiled,
                  TCalculForm holder) {
    // The stride of 7 is wider than the 6 columns, so the layer must address rows by the stride it
    // is given; the -7.0 fill makes an unwritten node show up unless the literal value happens to
    // be -7.
    constexpr int nx = 4, ny = 6;
    constexpr std::size_t stride = 7;
    double xs[nx], ys[ny];
    for (double& x : xs) x = points_.Coordinate();
    for (double& y : ys) y = points_.Coordinate();
    const double z = points_.Coordinate();
    std::vector<double> out(nx * stride, -7.0);
    std::optional<TFaultKind> fault;
    try {
      // A fault from the layer is only recorded here; the nodes are then walked in row order and
      // judged against it.
      compiled.EvaluateLayer(holder, z, xs, nx, ys, ny, out.data(), stride);
    } catch (const TFloatFault& thrown) {
      fault = thrown.Kind();
    }
    holder.Z = z;
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < ny; ++j) {
        holder.X = xs[i], holder.Y = ys[j];
        const TOutcome expected = Literal(formula, holder);
        Tally(expected);
        const double actual =
            out[static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j)];
        // At the first node where the literal engine faults, the layer must have faulted with the
        // same kind, and checking stops there with success; nodes after it are not compared.
        if (expected.Fault) {
          if (fault == expected.Fault) return true;
          ADD_FAILURE() << "formula \"" << Escaped(formula) << "\" layer node (" << holder.X << ", "
                        << holder.Y << ", " << z << "): literal " << Describe(expected)
                        << ", layer " << (fault ? FaultText(*fault) : "no fault");
          return false;
        }
        // Nodes before a literal fault must match bit for bit even when the layer faulted.
        if (std::bit_cast<std::uint64_t>(expected.Value) != std::bit_cast<std::uint64_t>(actual)) {
          ADD_FAILURE() << "formula \"" << Escaped(formula) << "\" layer node (" << holder.X << ", "
                        << holder.Y << ", " << z << "): literal " << Describe(expected)
                        << ", layer " << actual << (fault ? " (layer faulted)" : "");
          return false;
        }
      }
    }
    // Reaching this point means no node faulted literally, so any fault from the layer is a
    // difference.
    if (fault) {
      ADD_FAILURE() << "formula \"" << Escaped(formula) << "\": layer faulted with "
                    << FaultText(*fault) << ", literal did not";
      return false;
    }
    return true;
  }

  void Tally(const TOutcome& outcome) {
    // Order matters: a fault counts first; then rfind at position 0 tests for a message starting
    // with "Syntax error"; any other non-empty message counts as a domain error, and an empty one
    // as a value.
    if (outcome.Fault) {
      ++faults_;
    } else if (outcome.Message.rfind("Syntax error", 0) == 0) {
      ++syntaxErrors_;
    } else if (!outcome.Message.empty()) {
      ++domainErrors_;
    } else {
      ++values_;
    }
  }

  // The comparisons must have met every kind of outcome, or the generator has gone stale.
  void ExpectEveryOutcome() const {
    EXPECT_GT(values_, 0);
    EXPECT_GT(domainErrors_, 0);
    EXPECT_GT(faults_, 0);
    EXPECT_GT(syntaxErrors_, 0);
  }

  // Each TEST_F builds a new fixture, so every test restarts both the point stream and the
  // counters.
  TPointPicker points_{20240611};
  long values_ = 0, domainErrors_ = 0, faults_ = 0, syntaxErrors_ = 0;
};

TEST_F(FormulaDifferential, FormulasOfTheLanguage) {
  TFormulaGenerator generator(1);
  for (int formula = 0; formula < 3000; ++formula) {
    // Stopping at the first failing formula still lets ExpectEveryOutcome run on the counts
    // gathered so far.
    if (!Check(generator.Formula())) break;
  }
  ExpectEveryOutcome();
}

TEST_F(FormulaDifferential, MutatedFormulas) {
  TFormulaGenerator generator(2);
  for (int formula = 0; formula < 2000; ++formula) {
    if (!Check(generator.Mutated())) break;
  }
  ExpectEveryOutcome();
}

TEST_F(FormulaDifferential, ByteSoups) {
  TFormulaGenerator generator(3);
  for (int formula = 0; formula < 2000; ++formula) {
    if (!Check(generator.Soup())) break;
  }
  // Soups are only required to produce values and syntax errors, not domain errors or faults.
  EXPECT_GT(values_, 0);
  EXPECT_GT(syntaxErrors_, 0);
}

TEST_F(FormulaDifferential, SampleFormulasOverAGrid) {
  const char* formulas[] = {"x^2+y^2-1",
                            "x^2+z^2-1",
                            "y^2+z^2-1",
                            "x^2-y^2-1",
                            "x^2-z^2-1",
                            "y^2-z^2-1",
                            "x^2-2*y",
                            "x^2-2*z",
                            "y^2-2*z",
                            "x^2+y^2/2-z^2/3-1",
                            "x^2+y^2/2-z^2/3",
                            "-x^2-y^2/2+z^2/3-1",
                            "x^2-y^2/2-2z",
                            "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
                            "exp(-(x^2+y^2+z^2))*cos(4*x)*cos(4*y)+ln(1+z^2)-0.5",
                            "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
                            "sqrt(1-x^2-y^2)-ln(z)+1/(x*y)+arcsin(x/3)*f!(abs(y)+1)"};
  std::vector<double> axis;
  // Steps of 0.25 from -3 are exact in binary, giving 25 exact values; each formula is checked on
  // 25 layers of 25 by 25 nodes.
  for (double coordinate = -3; coordinate <= 3; coordinate += 0.25) axis.push_back(coordinate);
  for (const char* formula : formulas) ExpectLayersMatchLiteral(formula, axis, axis);
}

TEST_F(FormulaDifferential, DoubleRoundingOverIrregularLayers) {
  // About one product, quotient or sum in 4000 rounds differently in plain double
  // arithmetic than in extended then double; tens of thousands of distinct per-node
  // operands per formula make such nodes certain to occur.
  const char* formulas[] = {"x*y*z*0.1", "(x*y+z)/3-0.7*z*x*y", "(x*y+0.1)*(x-y)/z",
                            "(x*y*z)^3-z^7+(x*y*z+0.01)^(-3)", "x*y*z+0.1"};
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  // Forty random values per axis give 1600 nodes per layer and 40 layers, which is 64000 nodes for
  // each formula.
  constexpr int n = 40;
  std::vector<double> axis(n), zs(n);
  for (double& value : axis) value = coordinate(random);
  for (double& value : zs) value = coordinate(random);
  for (const char* formula : formulas) ExpectLayersMatchLiteral(formula, axis, zs);
}

}  // namespace
}  // namespace tsurf
