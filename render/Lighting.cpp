// One directional light and the cosine between a vertex normal and it.

#include "base/Numeric.h"
#include "render/Angle.h"
#include "render/Graph3d.h"
#include "render/LightIntensity.h"

namespace tsurf {

void TDraw3D::SetLight(TVector3& light, double alfa, double beta) {
  const Extended alpha = detail::Radians(alfa);
  const Extended betaRadians = detail::Radians(beta);
  const Extended cosBeta = detail::Cosine(betaRadians);
  light.x = StoreDouble(detail::Cosine(alpha) * cosBeta);
  light.y = StoreDouble(detail::Sine(alpha) * cosBeta);
  light.z = StoreDouble(detail::Sine(betaRadians));
}

double TDraw3D::Intensity(const TVector3& normal, const TVector3& direction) {
  // Two extended divisions and one store: the cosine keeps its sign.
  return TLightIntensity(direction)(normal);
}

}  // namespace tsurf
