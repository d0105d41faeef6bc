/*
 * Evaluates a compiled formula over lines of numbers read from a stream, writing one result line
 * per input line. ReadNumberLines parses the whole stream first, so a bad line ends the call
 * before anything reaches out. The callers then pack the flat numbers into boxes or points and
 * evaluate them in one batch through TIntervalFormula with a TCoreShare. Each result is printed
 * with 17 significant digits.
 */
#include "cli/BoxEvaluation.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/CoreShare.h"
#include "formula/IntervalFormula.h"
#include "formula/SyntaxFault.h"

namespace tsurf {
namespace {

// Every non-blank line as its numbers; empty, with the reason printed to err, at the first
// line that is not count finite numbers.
std::optional<std::vector<double>> ReadNumberLines(std::istream& in, int count, const char* shape,
                                                   std::FILE* err) {
  std::vector<double> numbers;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Lines holding only spaces, tabs or carriage returns are skipped but still counted, so the
    // line numbers in error messages match the input.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const char* cursor = line.c_str();
    for (int k = 0; k < count; ++k) {
      char* end = nullptr;
      errno = 0;
      const double number = std::strtod(cursor, &end);
      // strtod consumed nothing, so the line has too few numbers or holds a non-number; with count
      // 6, "1 2 x" fails at the third.
      if (end == cursor) {
        std::fprintf(err, "tsurf-render: line %d: expected %d numbers \"%s\", not \"%s\"\n",
                     lineNumber, count, shape, line.c_str());
        return std::nullopt;
      }
      // strtod accepts "inf" and "nan" and returns infinity on overflow; all of these are refused
      // here.
      if (!std::isfinite(number)) {
        while (*cursor == ' ' || *cursor == '\t') ++cursor;
        std::fprintf(err, "tsurf-render: line %d: \"%.*s\" is not a finite number\n", lineNumber,
                     static_cast<int>(end - cursor), cursor);
        return std::nullopt;
      }
      numbers.push_back(number);
      cursor = end;
    }
    const std::string rest(cursor);
    // Anything left on the line other than blanks rejects it, so a seventh number is an error
    // rather than being ignored.
    if (rest.find_first_not_of(" \t\r") != std::string::npos) {
      std::fprintf(err, "tsurf-render: line %d: \"%s\" after the %d numbers \"%s\"\n", lineNumber,
                   rest.c_str() + rest.find_first_not_of(" \t\r"), count, shape);
      return std::nullopt;
    }
  }
  // Each accepted line adds exactly count numbers, so the size is always a multiple of count.
  return numbers;
}

void NoteMalformed(const TCompiledFormula& compiled, const std::string& typedFormula,
                   std::FILE* err) {
  // A formula without a syntax diagnosis prints nothing here; with one, the message is printed
  // once, before any results.
  if (!compiled.SyntaxDiagnosis()) return;
  std::fprintf(err, "tsurf-render: %s\n",
               SyntaxMessage(*compiled.SyntaxDiagnosis(), typedFormula).c_str());
}

}  // namespace

int EvaluateBoxLines(const TCompiledFormula& compiled, const std::string& typedFormula,
                     std::istream& in, std::FILE* out, std::FILE* err) {
  const auto numbers = ReadNumberLines(in, 6, "x1 x2 y1 y2 z1 z2", err);
  if (!numbers) return 1;
  NoteMalformed(compiled, typedFormula, err);
  std::vector<TBox> boxes(numbers->size() / 6);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const double* n = numbers->data() + 6 * k;
    boxes[k] = {{n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]}};
  }
  std::vector<TBoxEnclosure> enclosures(boxes.size());
  TCoreShare cores;
  TIntervalFormula(compiled).EvaluateBoxes(TCalculForm{}, boxes.data(), boxes.size(),
                                           enclosures.data(), &cores);
  for (const TBoxEnclosure& enclosure : enclosures) {
    // A failing box prints nan for both bounds; otherwise the bounds are followed by may-fail or
    // ok.
    if (enclosure.Fails()) {
      std::fprintf(out, "nan\tnan\tfails\n");
    } else {
      std::fprintf(out, "%.17g\t%.17g\t%s\n", enclosure.Value.Lo, enclosure.Value.Hi,
                   enclosure.MayFail() ? "may-fail" : "ok");
    }
  }
  return 0;
}

int EvaluateGradientLines(const TCompiledFormula& compiled, const std::string& typedFormula,
                          std::istream& in, std::FILE* out, std::FILE* err) {
  const auto numbers = ReadNumberLines(in, 3, "x y z", err);
  if (!numbers) return 1;
  std::vector<TPoint> points(numbers->size() / 3);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const double* n = numbers->data() + 3 * k;
    points[k] = {n[0], n[1], n[2]};
  }
  std::vector<TGradient> gradients(points.size());
  TCoreShare cores;
  TIntervalFormula(compiled).EvaluateGradients(TCalculForm{}, points.data(), points.size(),
                                               gradients.data(), &cores);
  // The syntax message is built once and shared by every malformed line.
  const std::string syntax =
      compiled.SyntaxDiagnosis() ? SyntaxMessage(*compiled.SyntaxDiagnosis(), typedFormula) : "";
  for (const TGradient& gradient : gradients) {
    // A faulted point prints nan with zero partials and skips the message logic.
    if (gradient.Fault) {
      std::fprintf(out, "nan\t0\t0\t0\tFAULT: %s\n", FaultText(*gradient.Fault));
      continue;
    }
    std::string message;
    if (gradient.Malformed) message = "SYNTAX: " + syntax;
    // A domain refusal replaces the syntax message when both apply.
    if (gradient.Refusal != TDomainError::None) message = DomainMessage(gradient.Refusal);
    std::fprintf(out, "%.17g\t%.17g\t%.17g\t%.17g\t%s\n", gradient.Value, gradient.Dx, gradient.Dy,
                 gradient.Dz, message.c_str());
  }
  return 0;
}

}  // namespace tsurf
