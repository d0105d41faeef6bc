#pragma once
// Every point and direction in space.

namespace tsurf {

struct TVector3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

}  // namespace tsurf
