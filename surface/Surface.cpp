#include "surface/Surface.h"

#include "surface/PolygoniseWork.h"

namespace tsurf {

TSurface::TSurface() : SampleGrid(GridNodeTotal, 0.0) {}
TSurface::~TSurface() = default;
TSurface::TSurface(TSurface&&) noexcept = default;
TSurface& TSurface::operator=(TSurface&&) noexcept = default;

}  // namespace tsurf
