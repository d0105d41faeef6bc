/*
 * Defines TSurface's constructor, which sizes the sample grid and the node error grid to
 * GridNodeTotal entries each.
 */
#include "surface/Surface.h"

#include "surface/PolygoniseWork.h"

namespace tsurf {

TSurface::TSurface() : SampleGrid(GridNodeTotal), NodeErrors(GridNodeTotal) {}
TSurface::~TSurface() = default;
TSurface::TSurface(TSurface&&) noexcept = default;
TSurface& TSurface::operator=(TSurface&&) noexcept = default;

}  // namespace tsurf
