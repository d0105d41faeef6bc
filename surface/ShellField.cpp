#include "surface/ShellField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "formula/Calcul.h"  // ErrorValue
#include "surface/Surface.h"

namespace tsurf {
namespace {

// The shell's grid is summarised by no one: any code but 0 marks a node undefined for the
// mesh builder, which then closes the shell halfway along the edges to it.
constexpr std::uint8_t UndefinedNode = 0xFF;

// A walk to the foot point takes at most this many steps; a sphere's ends after three or
// four, a gyroid's to a ten-thousandth of a step after up to six.
constexpr int FootStepsMax = 24;

TVector3 Minus(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Times(double s, const TVector3& a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(const TVector3& a, const TVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const TVector3& a) { return std::sqrt(Dot(a, a)); }

// |f| / |grad f| at the probe's point; infinity where the gradient gives no estimate.
double FirstEstimate(const TPointProbe& probe) {
  if (probe.Value == 0) return 0;
  const double slope = Length(probe.Gradient);
  if (!(slope > 0) || !std::isfinite(slope) || !std::isfinite(probe.Value))
    return std::numeric_limits<double>::infinity();
  return std::abs(probe.Value) / slope;
}

// Each step puts the foot on the plane that f's first-order expansion at the last foot makes
// of the surface, at the point of that plane nearest to the given point: Newton's step
// toward the surface and a slide along it toward the nearest point at once. A step that
// leaves the domain, stalls on a vanishing gradient or wanders off keeps the estimate; one
// that has not settled after the last step gives the distance it came to.
// The walk ends when the foot moved less than tolerance and f's own estimate there is below
// it too.
double FootDistance(const TPointFunction& f, const TVector3& point, const TPointProbe& start,
                    double estimate, double tolerance) {
  TVector3 foot = point;
  TPointProbe at = start;
  for (int step = 0; step < FootStepsMax; ++step) {
    const double slope = Length(at.Gradient);
    if (!(slope > 0) || !std::isfinite(slope)) break;
    const TVector3 normal = Times(1 / slope, at.Gradient);
    const double along = Dot(Minus(point, foot), normal) + at.Value / slope;
    const TVector3 next = Minus(point, Times(along, normal));
    const double moved = Length(Minus(next, foot));
    foot = next;
    const double distance = Length(Minus(foot, point));
    if (!(distance <= 2 * estimate)) break;
    const std::optional<TPointProbe> probe = f(foot);
    if (!probe) break;
    at = *probe;
    if (moved <= tolerance && FirstEstimate(at) <= tolerance) return distance;
    if (step + 1 == FootStepsMax) return distance;
  }
  return estimate;
}

}  // namespace

std::optional<double> SurfaceDistance(const TPointFunction& f, const TVector3& point,
                                      double refineWithin) {
  const std::optional<TPointProbe> start = f(point);
  if (!start) return std::nullopt;
  const double estimate = FirstEstimate(*start);
  if (!(estimate > 0) || !(estimate < refineWithin)) return estimate;
  return FootDistance(f, point, *start, estimate, estimate * 1e-10);
}

void SampleShellField(const TPointFunction& f, const TShellFrame& frame, const TSurface& source,
                      double thickness, TSurface& shell) {
  const double half = thickness / 2;
  // A node whose true distance is more than a few steps beyond the shell's face lies a few
  // steps out at least: its value is only an end of the crossings next to it, and these
  // are no longer than a step.
  const double far = half + 4 * frame.Step;
  const int nodes[3] = {frame.Nodes[0], frame.Nodes[1], frame.Nodes[2]};
  // A ten-thousandth of a step places a crossing far finer than the file's single precision
  // at a step of a ten-thousandth of the box.
  const double footTolerance = 1e-4 * frame.Step;
  const auto undefined = [&](int i, int j, int k) {
    return source.NodeErrors[GridIndex(i, j, k)] != 0;
  };
  // The first estimate from the sampled grid itself, its gradient by central differences
  // (one-sided on the box's faces and beside undefined nodes): it decides the side of every
  // node, and which nodes the exact refinement needs.
  for (int k = 0; k < nodes[2]; ++k) {
    for (int i = 0; i < nodes[0]; ++i) {
      for (int j = 0; j < nodes[1]; ++j) {
        const std::size_t index = GridIndex(i, j, k);
        if (undefined(i, j, k)) {
          shell.NodeErrors[index] = UndefinedNode;
          shell.SampleGrid[index] = ErrorValue;
          continue;
        }
        TPointProbe probe{source.Node(i, j, k), {}};
        double* component[3] = {&probe.Gradient.x, &probe.Gradient.y, &probe.Gradient.z};
        for (int axis = 0; axis < 3; ++axis) {
          int low[3] = {i, j, k}, high[3] = {i, j, k};
          if (low[axis] > 0) --low[axis];
          if (high[axis] + 1 < nodes[axis]) ++high[axis];
          if (undefined(low[0], low[1], low[2])) low[axis] = axis == 0 ? i : axis == 1 ? j : k;
          if (undefined(high[0], high[1], high[2])) high[axis] = axis == 0 ? i : axis == 1 ? j : k;
          const int span = high[axis] - low[axis];
          *component[axis] =
              span == 0
                  ? 0
                  : (source.Node(high[0], high[1], high[2]) - source.Node(low[0], low[1], low[2])) /
                        (span * frame.Step);
        }
        shell.NodeErrors[index] = 0;
        shell.SampleGrid[index] = std::min(FirstEstimate(probe), far) - half;
      }
    }
  }
  // The exact refinement at the nodes that place the shell's faces: the ends of the edges
  // the first estimate crosses, and the nodes within half a step of a face. Its gradients
  // (long-double sines) are the dearest part of a shell: probing every node with them made
  // the export of the gyroid's shell at N = 101 take 15 s of processor time, this 9.5 s.
  std::vector<double> first(
      shell.SampleGrid.begin(),
      shell.SampleGrid.begin() +
          static_cast<std::ptrdiff_t>(GridIndex(nodes[0] - 1, nodes[1] - 1, nodes[2] - 1)) + 1);
  for (int k = 0; k < nodes[2]; ++k) {
    for (int i = 0; i < nodes[0]; ++i) {
      for (int j = 0; j < nodes[1]; ++j) {
        const std::size_t index = GridIndex(i, j, k);
        if (shell.NodeErrors[index] != 0) continue;
        const double g = first[index];
        bool crossed = std::abs(g) < 0.5 * frame.Step;
        for (int axis = 0; axis < 3 && !crossed; ++axis) {
          for (const int side : {-1, 1}) {
            int n[3] = {i, j, k};
            n[axis] += side;
            if (n[axis] < 0 || n[axis] >= nodes[axis]) continue;
            const std::size_t neighbour = GridIndex(n[0], n[1], n[2]);
            if (shell.NodeErrors[neighbour] == 0 && (first[neighbour] > 0) != (g > 0))
              crossed = true;
          }
        }
        if (!crossed) continue;
        const TVector3 point{frame.Origin.x + frame.Step * i, frame.Origin.y + frame.Step * j,
                             frame.Origin.z + frame.Step * k};
        const std::optional<TPointProbe> probe = f(point);
        if (!probe) continue;
        const double estimate = FirstEstimate(*probe);
        const double distance = estimate > 0 && std::isfinite(estimate)
                                    ? FootDistance(f, point, *probe, estimate, footTolerance)
                                    : estimate;
        shell.SampleGrid[index] = std::min(distance, far) - half;
      }
    }
  }
  shell.NodesX = nodes[0];
  shell.NodesY = nodes[1];
  shell.NodesZ = nodes[2];
  shell.LastCellX = static_cast<std::uint8_t>(nodes[0] - 2);
  shell.LastCellY = static_cast<std::uint8_t>(nodes[1] - 2);
  shell.LastCellZ = static_cast<std::uint8_t>(nodes[2] - 2);
}

}  // namespace tsurf
