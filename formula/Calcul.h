#pragma once
// The formula engine: the variable holder, EvaluateFormula with its exact node-by-node
// meaning, and the compiled form that a surface run uses for speed.
//
// Formula texts are bytes in the Windows-1250 code page (bytes 199..211 are token codes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Numeric.h"
#include "formula/SyntaxFault.h"

namespace tsurf {

inline constexpr double ErrorValue = 1e20;
inline constexpr double EmptySlotValue = 1e-20;

class TCompiledFormula;

// The values of the parameters a, b, c and d, in this order.
inline constexpr int ParameterCount = 4;
using TParameterValues = std::array<double, ParameterCount>;
// A parameter nobody set: the panel's design value.
inline constexpr double DesignParameterValue = 1;

// The variables a formula reads. Sampling writes X, Y and Z; the others stay 0. The letter C
// is the parameter c and reads the field C; A, B and D read the fields of the same name.
class TCalculForm {
 public:
  double X = 0, Y = 0, Z = 0, T = 0, J = 0, R = 0, S = 0, C = 0;
  std::int32_t N = 0;
  double A = 0, B = 0, D = 0;

  // Evaluates the formula at the holder's current variables. Writes value exactly once and
  // the message (UTF-8) only after a domain error (then value is ErrorValue); empties the
  // message on every call, except when reading a number of the formula faults. A malformed formula
  // gives ErrorValue and its syntax message. Throws TFloatFault (writing neither value nor message)
  // on overflow, division by zero or an invalid operation. The compiled program is cached by
  // formula text.
  void EvaluateFormula(std::string_view formula, double& value, std::string& message);

 private:
  std::shared_ptr<const TCompiledFormula> cached_;
};

// A formula compiled once: values, messages and faults identical to EvaluateFormula.
class TCompiledFormula {
 public:
  // The parameter letters read the holder's fields at every evaluation.
  explicit TCompiledFormula(std::string_view formula);
  // The parameter letters are the given values, compiled exactly as the same numbers typed
  // in their place would be (a negative one as if typed in brackets after a minus).
  TCompiledFormula(std::string_view formula, const TParameterValues& parameters);
  ~TCompiledFormula();
  TCompiledFormula(TCompiledFormula&&) noexcept;
  TCompiledFormula& operator=(TCompiledFormula&&) noexcept;

  const std::string& Text() const;
  // The values the parameters were compiled with; empty when they read the holder.
  const std::optional<TParameterValues>& Parameters() const;
  // Empty for a well-formed formula; otherwise the English syntax message with the
  // quoted characters and their position in the formula, e.g.
  // "Syntax error: unknown name "sinn" at position 1".
  const std::string& SyntaxMessage() const;
  // What that message names, for a malformed formula: the front ends quote the characters
  // from the text as typed and select them.
  const std::optional<TSyntaxDiagnosis>& SyntaxDiagnosis() const;

  // One point, same contract as TCalculForm::EvaluateFormula.
  void Evaluate(const TCalculForm& variables, double& value, std::string& message) const;

  // One z layer of a sampling grid: out[i * rowStride + j] = f(xs[i], ys[j], z) for
  // i < nx, j < ny, the other variables taken from `variables` (its X, Y, Z are ignored).
  // Domain errors give ErrorValue. Throws the TFloatFault that the node order
  // i outer, j inner meets first; nodes after it may or may not have been written.
  // Unless errors is null, errors[i * rowStride + j] receives the node's TDomainError (0,
  // None, for a value).
  void EvaluateLayer(const TCalculForm& variables, double z, const double* xs, int nx,
                     const double* ys, int ny, double* out, std::size_t rowStride,
                     std::uint8_t* errors = nullptr) const;

  // Adds to positions (kept without repeats) the place in the formula, counted from 1, of
  // every "^" that the evaluation at the holder's point meets with a negative base and an
  // exponent that is not whole, up to the first domain error or fault. Such a power is 1.
  void FindFractionalPowersOfNegatives(const TCalculForm& variables,
                                       std::vector<std::size_t>& positions) const;

 private:
  struct TProgram;
  std::unique_ptr<TProgram> program_;
};

// Windows-1250 bytes from UTF-8 text (what Qt and a command line give). Characters the
// code page lacks become "?"; with KeepInvalidBytes a byte that is not part of a valid
// UTF-8 sequence passes through unchanged (scripts may hand Windows-1250 bytes directly),
// otherwise it becomes "?".
enum class TInvalidUtf8 { Replace, KeepInvalidBytes };
std::string Utf8ToWindows1250(std::string_view utf8, TInvalidUtf8 invalid = TInvalidUtf8::Replace);
// The reverse, for showing formula texts. (The engine's messages are UTF-8 already.)
std::string Windows1250ToUtf8(std::string_view bytes);
// Characters first .. first + count - 1 (counted from 0) of a UTF-8 text, a character being
// what Utf8ToWindows1250 makes one byte of; a byte that is not valid UTF-8 is given as its
// Windows-1250 character. Characters past the end are left out.
std::string Utf8Characters(std::string_view utf8, std::size_t first, std::size_t count);

}  // namespace tsurf
