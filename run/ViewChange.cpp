/*
 * Works out new texts for the 2-D scale window's fields after a zoom, a pan or a change of picture
 * size, in the six-digit form the fields show, and keeps the viewing angles in their ranges. Each
 * window function first parses its texts through ReadWindow, so any text that is not a number, or
 * one beyond the double range, gives an empty result. Only x1, x2 and y1 come back; y2 is read
 * just to find centres and heights.
 */
#include "run/ViewChange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Numeric.h"
#include "run/NumberText.h"

namespace tsurf {
namespace {

struct TWindow {
  double X1, X2, Y1, Y2;
};

std::optional<TWindow> ReadWindow(std::string_view x1, std::string_view x2, std::string_view y1,
                                  std::string_view y2) {
  try {
    // All four texts are trimmed and read before any is checked; one non-number empties the
    // result.
    const TRealReading readings[4] = {TextToReal(TrimBlanks(x1)), TextToReal(TrimBlanks(x2)),
                                      TextToReal(TrimBlanks(y1)), TextToReal(TrimBlanks(y2))};
    for (const TRealReading& reading : readings) {
      if (!reading.IsNumber) return std::nullopt;
    }
    return TWindow{readings[0].Value, readings[1].Value, readings[2].Value, readings[3].Value};
  } catch (const TFloatFault&) {
    return std::nullopt;  // a number beyond the double range: the run will say so
  }
}

TScaleWindowTexts TextsOf(double x1, double x2, double y1) {
  return {ViewNumberText(x1), ViewNumberText(x2), ViewNumberText(y1)};
}

}  // namespace

int WrapHorizontalAngle(long long degrees) {
  // Turn is 360, so 725 loses two turns to 5 and -190 gains one to 170.
  constexpr long long Turn = HorizontalAngleMax - HorizontalAngleMin;
  while (degrees > HorizontalAngleMax) degrees -= Turn;
  while (degrees < HorizontalAngleMin) degrees += Turn;
  return static_cast<int>(degrees);
}

int ClampVerticalAngle(long long degrees) {
  // Clamping in long long before the cast means the cast to int cannot truncate.
  return static_cast<int>(std::clamp<long long>(degrees, VerticalAngleMin, VerticalAngleMax));
}

std::string ViewNumberText(double value) {
  char text[32];
  // Negative zero compares equal to 0, so it is written as a positive zero.
  std::snprintf(text, sizeof text, "%.6g", value == 0 ? 0.0 : value);  // no "-0"
  return text;
}

std::optional<TScaleWindowTexts> ZoomScaleWindow(std::string_view x1, std::string_view x2,
                                                 std::string_view y1, std::string_view y2,
                                                 int notches) {
  const std::optional<TWindow> window = ReadWindow(x1, x2, y1, y2);
  if (!window) return std::nullopt;
  // Two notches in give 0.8 squared, 0.64; one notch out gives 1.25; zero notches give 1.
  const double factor = std::pow(notches > 0 ? 0.8 : 1.25, std::abs(notches));
  const double centerX = (window->X1 + window->X2) / 2;
  const double centerY = (window->Y1 + window->Y2) / 2;
  const double halfWidth = (window->X2 - window->X1) / 2 * factor;
  const double halfHeight = (window->Y2 - window->Y1) / 2 * factor;
  return TextsOf(centerX - halfWidth, centerX + halfWidth, centerY - halfHeight);
}

std::optional<TScaleWindowTexts> ZoomScaleWindowAt(std::string_view x1, std::string_view x2,
                                                   std::string_view y1, std::string_view y2,
                                                   int notches, double pointerX, double pointerY,
                                                   int width, int height) {
  const std::optional<TWindow> window = ReadWindow(x1, x2, y1, y2);
  if (!window || width <= 0 || height <= 0) return std::nullopt;
  const double factor = std::pow(notches > 0 ? 0.8 : 1.25, std::abs(notches));
  // The point under the pointer in the picture as it was drawn, y2 as the field gave it.
  const double pointX = window->X1 + pointerX * (window->X2 - window->X1) / width;
  const double pointY = window->Y2 - pointerY * (window->Y2 - window->Y1) / height;
  const double newWidth = (window->X2 - window->X1) * factor;
  // The height the derived y2 will give, so that the pointer's row lands on the point even
  // where the field's y2 was not the one the aspect gives.
  const double newHeight = newWidth * height / width;
  const double newX1 = pointX - pointerX / width * newWidth;
  // The pointer's row lies pointerY / height down from the top, so 1 minus that fraction up from
  // the bottom edge.
  const double newY1 = pointY - (1 - pointerY / height) * newHeight;
  return TextsOf(newX1, newX1 + newWidth, newY1);
}

std::optional<TScaleWindowTexts> PanScaleWindow(std::string_view x1, std::string_view x2,
                                                std::string_view y1, std::string_view y2, int dx,
                                                int dy, int width, int height) {
  const std::optional<TWindow> window = ReadWindow(x1, x2, y1, y2);
  if (!window || width <= 0 || height <= 0) return std::nullopt;
  // The picture follows the pointer: the window moves the other way, and y grows upward.
  const double shiftX = -dx * (window->X2 - window->X1) / width;
  const double shiftY = dy * (window->Y2 - window->Y1) / height;
  return TextsOf(window->X1 + shiftX, window->X2 + shiftX, window->Y1 + shiftY);
}

std::optional<TScaleWindowTexts> ReshapeScaleWindow(std::string_view x1, std::string_view x2,
                                                    std::string_view y1, int fromWidth,
                                                    int fromHeight, int width, int height) {
  const std::optional<TWindow> window = ReadWindow(x1, x2, y1, y1);
  if (!window || fromWidth <= 0 || fromHeight <= 0 || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const double range = window->X2 - window->X1;
  // Example: range 10 drawn at 200 x 100 has its centre 2.5 above y1; at 100 x 100 the new lower
  // edge is 5 below that centre, y1 - 2.5.
  const double centerY = window->Y1 + range * fromHeight / fromWidth / 2;
  const double lower = centerY - range * height / width / 2;
  if (!std::isfinite(lower)) return std::nullopt;
  // x1 and x2 go back as the texts were given, not reformatted.
  return TScaleWindowTexts{std::string(x1), std::string(x2), ViewNumberText(lower)};
}

}  // namespace tsurf
