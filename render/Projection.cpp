// The eye, the picture plane and the central projection onto it.

#include <cmath>

#include "base/Numeric.h"
#include "render/Angle.h"
#include "render/Graph3d.h"
#include "render/LightIntensity.h"

namespace tsurf {

void TDraw3D::SetEye(TVector3& eye, double alfa, double beta, double dist) {
  const Extended alpha = detail::Radians(alfa);
  const Extended betaRadians = detail::Radians(beta);
  const Extended sinAlpha = detail::Sine(alpha);
  const Extended cosAlpha = detail::Cosine(alpha);
  const Extended sinBeta = detail::Sine(betaRadians);
  const Extended cosBeta = detail::Cosine(betaRadians);
  const Extended distance = dist;

  // Each component is formed whole in extended and rounded once, so that Eye is not simply
  // Dist x ViewNormal in doubles.
  eye.x = StoreDouble(distance * cosAlpha * cosBeta);
  eye.y = StoreDouble(distance * sinAlpha * cosBeta);
  eye.z = StoreDouble(distance * sinBeta);

  ViewNormal.x = StoreDouble(cosAlpha * cosBeta);
  ViewNormal.y = StoreDouble(sinAlpha * cosBeta);
  ViewNormal.z = StoreDouble(sinBeta);

  ScreenMatrix[0][0] = StoreDouble(-sinAlpha);
  ScreenMatrix[1][0] = StoreDouble(cosAlpha);
  ScreenMatrix[2][0] = 0;
  ScreenMatrix[0][1] = StoreDouble(-cosAlpha * sinBeta);
  ScreenMatrix[1][1] = StoreDouble(-sinAlpha * sinBeta);
  ScreenMatrix[2][1] = StoreDouble(cosBeta);
}

std::optional<TVector3> TDraw3D::Project(const TVector3& p) const {
  const Extended numerator =
      -(static_cast<Extended>(ViewNormal.x) * Eye.x + static_cast<Extended>(ViewNormal.y) * Eye.y +
        static_cast<Extended>(ViewNormal.z) * Eye.z);
  const Extended fromEyeX = static_cast<Extended>(p.x) - Eye.x;
  const Extended fromEyeY = static_cast<Extended>(p.y) - Eye.y;
  const Extended fromEyeZ = static_cast<Extended>(p.z) - Eye.z;
  const Extended denominator =
      fromEyeX * ViewNormal.x + fromEyeY * ViewNormal.y + fromEyeZ * ViewNormal.z;

  // A point in the eye's own plane has no image, and one behind the eye would land mirrored
  // through it: either leaves its triangle or line out instead of painting garbage. With the
  // eye at the origin (numerator 0) nothing lies in front of it.
  if (denominator == 0) return std::nullopt;
  const Extended quotient = numerator / denominator;
  if (!(quotient > 0)) return std::nullopt;
  const double t = StoreDouble(quotient);
  if (!(t > 0)) return std::nullopt;  // underflowed to 0 when stored

  TVector3 q;
  q.x = StoreDouble(fromEyeX * t + Eye.x);
  q.y = StoreDouble(fromEyeY * t + Eye.y);
  q.z = StoreDouble(fromEyeZ * t + Eye.z);
  return q;
}

void TDraw3D::ScreenCoords(const TVector3& p, double& u, double& v) const {
  u = StoreDouble(static_cast<Extended>(ScreenMatrix[0][0]) * p.x +
                  static_cast<Extended>(ScreenMatrix[1][0]) * p.y +
                  static_cast<Extended>(ScreenMatrix[2][0]) * p.z);
  v = StoreDouble(static_cast<Extended>(ScreenMatrix[0][1]) * p.x +
                  static_cast<Extended>(ScreenMatrix[1][1]) * p.y +
                  static_cast<Extended>(ScreenMatrix[2][1]) * p.z);
}

double TDraw3D::DotProduct(const TVector3& a, const TVector3& b) {
  return detail::DotProductOf(a, b);
}

double TDraw3D::VectorLength(const TVector3& a) { return detail::VectorLengthOf(a); }

}  // namespace tsurf
