#pragma once
// The view state: what a picture was drawn with besides the triangles (surface colour,
// light, eye, the 2-D scale window and its pixel mapping, the grid step). A run writes it
// into its render target as it reads its parameters; it is a plain value that can be
// copied along with the picture it belongs to.

#include <cstdint>

#include "base/Vector3.h"

namespace tsurf {

// Colours travel as red, green, blue.
struct TColor {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor DefaultSurfaceColor{10, 150, 255};
// The colour of the inside when two-sided colour is first switched on.
inline constexpr TColor DefaultInsideColor{255, 140, 40};

// What becomes of a triangle or an axis line that reaches past the picture's border: Clip
// draws the pixels of it that lie inside, exactly those it would cover on a picture without
// a border; Drop leaves it out whole, as the first pictures of the program were drawn.
enum class TBorder : std::uint8_t { Clip, Drop };

// Every field zero until written. Angles in degrees, the rest in world coordinates except
// ScaleX/Y and OffsetX/Y, which take the picture plane to pixels.
struct TViewState {
  TColor SurfaceColor{};
  // Two-sided colour: a vertex whose normal (toward decreasing f) faces the eye takes
  // InsideColor instead of SurfaceColor. Off, InsideColor is not read.
  bool TwoSided = false;
  TColor InsideColor{};
  TBorder Border = TBorder::Clip;
  double AlfaLight = 0;
  double BetaLight = 0;
  TVector3 Light{};
  double CenterDist = 0;
  TVector3 Eye{};
  TVector3 ViewNormal{};
  double ScaleX = 0;
  double ScaleY = 0;
  double OffsetX = 0;
  double OffsetY = 0;
  TVector3 AxisOrigin{};
  TVector3 AxisEndX{};
  TVector3 AxisEndY{};
  TVector3 AxisEndZ{};
  double ScreenMatrix[3][2]{};  // [row x, y, z][column u, v]
  double WindowX1 = 0;
  double WindowX2 = 0;
  double WindowY1 = 0;
  double WindowY2 = 0;
  double StepX = 0;
  double StepY = 0;
  double StepZ = 0;
};

}  // namespace tsurf
