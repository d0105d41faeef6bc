#pragma once
// How exploring with the mouse and the keys rewrites the view fields: the viewing angles,
// the light's angles and the 2-D scale window. The front end writes the texts these give
// into its fields and starts a run, so that the picture is always the one the fields draw.

#include <optional>
#include <string>
#include <string_view>

namespace tsurf {

// The horizontal viewing angle's range; a step beyond one end comes in from the other.
inline constexpr int HorizontalAngleMin = -180;
inline constexpr int HorizontalAngleMax = 180;
// The vertical viewing angle's range; steps stop at its ends.
inline constexpr int VerticalAngleMin = -90;
inline constexpr int VerticalAngleMax = 90;

// degrees within -180..180, by whole turns (190 gives -170, -180 and 180 stay).
int WrapHorizontalAngle(long long degrees);
// degrees within -90..90.
int ClampVerticalAngle(long long degrees);

// A number as a field shows it: up to six significant digits, no trailing zeros ("-3.2",
// "0.8", "1e-07").
std::string ViewNumberText(double value);

// The texts of x1, x2 and y1 of the 2-D scale window (y2 follows from the aspect).
struct TScaleWindowTexts {
  std::string X1;
  std::string X2;
  std::string Y1;
};

// The window zoomed about its centre by notches of the wheel: each notch in (positive)
// makes it 0.8 of its size, each notch out 1.25 times. y2 is the window's upper edge as the
// field shows it. Empty when a text is not a number.
std::optional<TScaleWindowTexts> ZoomScaleWindow(std::string_view x1, std::string_view x2,
                                                 std::string_view y1, std::string_view y2,
                                                 int notches);

// The window zoomed by notches as ZoomScaleWindow does, but about the point under the
// pointer instead of the centre: that point of the 2-D window stays under the pointer.
// pointerX, pointerY are the pointer's place in a picture of width x height pixels drawn
// with the window as the texts give it (pixel column c and row r hold the window's point
// at x1 + c (x2 - x1) / width, y2 - r (y2 - y1) / height). The new window keeps the
// picture's aspect, so that the y2 derived from the texts given back passes through the
// same point. Empty when a text is not a number or the picture has no pixels.
std::optional<TScaleWindowTexts> ZoomScaleWindowAt(std::string_view x1, std::string_view x2,
                                                   std::string_view y1, std::string_view y2,
                                                   int notches, double pointerX, double pointerY,
                                                   int width, int height);

// The window moved so that the picture follows a drag of dx, dy pixels (right and down
// positive) in a picture of width x height pixels. Empty when a text is not a number.
std::optional<TScaleWindowTexts> PanScaleWindow(std::string_view x1, std::string_view x2,
                                                std::string_view y1, std::string_view y2, int dx,
                                                int dy, int width, int height);

// The window for a picture of width x height pixels that keeps the centre and the x range of
// the window x1..x2 with lower edge y1 drawn at fromWidth x fromHeight: x1 and x2 as they
// are, y1 moved so that the window's y range, which follows from the shape with square
// pixels, lies about the same centre. The centre is taken from the shape, not from the y2
// a field shows, which is rounded. Empty when a text is not a number or a size is not
// positive.
std::optional<TScaleWindowTexts> ReshapeScaleWindow(std::string_view x1, std::string_view x2,
                                                    std::string_view y1, int fromWidth,
                                                    int fromHeight, int width, int height);

}  // namespace tsurf
