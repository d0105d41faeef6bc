// The field conversions on arbitrary text: no crash, the syntax check agrees with the
// reading, and a short number reads as the C library's correctly rounded extended value.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/NumberText.h"
#include "run/RunParameters.h"

namespace {

int DigitCount(const std::string& text) {
  int digits = 0;
  for (const char c : text) digits += c >= '0' && c <= '9';
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tsurf;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool isNumber = IsRealText(text);
  try {
    const TRealReading reading = TextToReal(text);
    if (reading.IsNumber != isNumber) std::abort();
    // Up to 19 digits the accumulation is exact, so the result is the correctly rounded
    // extended value rounded to double.
    if (isNumber && DigitCount(text) <= 19 && text.find_first_of("eE") == std::string::npos) {
      const double expected = static_cast<double>(std::strtold(text.c_str(), nullptr));
      if (!(expected == reading.Value) && !(std::isnan(expected) && std::isnan(reading.Value))) {
        std::abort();
      }
    }
    RoundToReal48(reading.Value);
  } catch (const TFloatFault&) {
  }
  const TIntegerReading integer = TextToInteger(text);
  if (integer.IsNumber && std::strtoll(TrimBlanks(text).data(), nullptr, 10) != integer.Value &&
      text.find('$') == std::string::npos) {
    std::abort();
  }
  const auto thirds = size / 3;
  try {
    DeriveWindowY2Text(text.substr(0, thirds), text.substr(thirds, thirds), text.substr(2 * thirds),
                       500, 500);
  } catch (const TFloatFault&) {
  }
  ViewAngleFromSpinText(text);
  return 0;
}
