// One directional light and the cosine between a vertex normal and it.

#include "formula/Numeric.h"
#include "render/Angle.h"
#include "render/Graph3d.h"

namespace tsurf {

namespace {
// Shorter normals (where the formula's gradient vanishes) give no light rather than a
// division by a length that is all rounding error.
constexpr double ShortestUsableLength = 1e-25;
}  // namespace

void TDraw3D::SetLight(TVector3& light, double alfa, double beta) {
  const Extended alpha = detail::Radians(alfa);
  const Extended betaRadians = detail::Radians(beta);
  const Extended cosBeta = detail::Cosine(betaRadians);
  light.x = StoreDouble(detail::Cosine(alpha) * cosBeta);
  light.y = StoreDouble(detail::Sine(alpha) * cosBeta);
  light.z = StoreDouble(detail::Sine(betaRadians));
}

double TDraw3D::Intensity(const TVector3& normal, const TVector3& direction) {
  const double normalLength = VectorLength(normal);
  if (normalLength < ShortestUsableLength) return 0;
  const double directionLength = VectorLength(direction);
  if (directionLength < ShortestUsableLength) return 0;
  // Two extended divisions and one store: the cosine keeps its sign.
  return StoreDouble(static_cast<Extended>(DotProduct(normal, direction)) / normalLength /
                     directionLength);
}

}  // namespace tsurf
