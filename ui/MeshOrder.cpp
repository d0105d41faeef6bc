#include "ui/MeshOrder.h"

#include <algorithm>
#include <cmath>

#include "surface/FineMesh.h"  // FineResolutionMin, FineResolutionMax

namespace tsurf::ui {
namespace {

// A positive finite number of units, or nothing for an empty field; refusal names the field
// otherwise.
bool ReadPositive(const QString& text, const QString& field, const QString& units,
                  const QString& empty, std::optional<double>& value, QString& refusal) {
  const QString trimmed = text.trimmed();
  value.reset();
  if (trimmed.isEmpty()) return true;
  bool ok = false;
  const double number = trimmed.toDouble(&ok);
  if (!ok || !(number > 0) || !std::isfinite(number)) {
    refusal = field + QStringLiteral(": needs a positive number of ") + units +
              QStringLiteral(", or nothing for ") + empty + QStringLiteral(", not \"") + text +
              QStringLiteral("\".");
    return false;
  }
  value = number;
  return true;
}

double Longest(const TVector3& low, const TVector3& high) {
  return std::max({high.x - low.x, high.y - low.y, high.z - low.z});
}

// Typical bytes of a vertex and of a triangle in the text formats, fitted to the gyroid's
// and the sphere's files on the grid and finer: OBJ's "v" and "vn" lines with nine digits a
// number, its "f" line with both indices of each corner; 3MF's XML elements, deflated at
// the fastest level.
constexpr double ObjVertexBytes = 60;
constexpr double ThreeMfVertexBytes = 60;
constexpr double ThreeMfTriangleBytes = 45;
constexpr double ThreeMfDeflated = 0.17;

// A fine mesh fans each smooth loop of five or more corners from the loop's solution, which
// takes a vertex and two triangles more than the grid mesh's fan: about a quarter more of
// both on smooth surfaces (the sphere 23 %, a torus 21 %, the gyroid 27 %). A shell is cut
// by the grid mesh's fans on a lattice of its own.
constexpr double FineSolutionFans = 1.25;

double FileBytes(TMeshFormat format, double vertices, double triangles) {
  switch (format) {
    case TMeshFormat::Ply:
      // The header, then x y z nx ny nz as floats and a count byte with three indices.
      return 260 + vertices * 24 + triangles * 13;
    case TMeshFormat::Stl:
      return 84 + triangles * 50;
    case TMeshFormat::Obj: {
      // "f a//a b//b c//c": most indices have about as many digits as the count's logarithm.
      const double digits = std::log10(std::max(vertices, 1.0));
      return vertices * ObjVertexBytes + triangles * (6 * digits + 11);
    }
    case TMeshFormat::ThreeMf:
      return 1000 +
             (vertices * ThreeMfVertexBytes + triangles * ThreeMfTriangleBytes) * ThreeMfDeflated;
  }
  return 0;
}

// value to two significant digits, without an exponent: "0.35", "4.8", "120".
QString TwoDigits(double value) {
  const int decimals =
      value > 0 ? std::max(0, 1 - static_cast<int>(std::floor(std::log10(value)))) : 0;
  return QString::number(value, 'f', decimals);
}

// "302 104", or "about 4 800" and "about 4.8 million" for a count that is an estimate.
QString CountText(double count, bool exact) {
  if (!exact && count >= 1e6)
    return QStringLiteral("about ") + TwoDigits(count / 1e6) + QStringLiteral(" million");
  double shown = count;
  if (!exact && count >= 100) {
    const double unit = std::pow(10.0, std::floor(std::log10(count)) - 1);
    shown = std::round(count / unit) * unit;
  }
  QString digits = QString::number(static_cast<long long>(std::llround(shown)));
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(' '));
  return exact ? digits : QStringLiteral("about ") + digits;
}

QString BytesText(double bytes) {
  if (bytes < 1e6) return TwoDigits(bytes / 1e3) + QStringLiteral(" kB");
  if (bytes < 1e9) return TwoDigits(bytes / 1e6) + QStringLiteral(" MB");
  return TwoDigits(bytes / 1e9) + QStringLiteral(" GB");
}

}  // namespace

std::optional<TMeshOrder> ReadMeshChoice(const TMeshChoice& choice, QString& refusal) {
  TMeshOrder order;
  const QString path = choice.Path.trimmed();
  if (path.isEmpty()) {
    refusal = QStringLiteral("File: give the name of the mesh file.");
    return std::nullopt;
  }
  order.Path = path.toStdString();
  if (!MeshFormatFromPath(order.Path, order.Format)) {
    refusal = path + QStringLiteral(": the mesh must be a .ply, .obj, .stl or .3mf file.");
    return std::nullopt;
  }
  order.Closure = choice.ClosedAtBox ? TMeshClosure::ClosedAtBox : TMeshClosure::Open;
  if (!(choice.MillimetresPerUnit > 0) || !std::isfinite(choice.MillimetresPerUnit)) {
    refusal = QStringLiteral("Millimetres per unit: needs a positive number, not %1.")
                  .arg(choice.MillimetresPerUnit);
    return std::nullopt;
  }
  order.MillimetresPerUnit = choice.MillimetresPerUnit;
  const QString resolution = choice.Resolution.trimmed();
  if (!resolution.isEmpty() &&
      resolution.compare(QLatin1String("grid"), Qt::CaseInsensitive) != 0) {
    bool ok = false;
    order.Resolution = resolution.toInt(&ok);
    if (!ok || order.Resolution < FineResolutionMin || order.Resolution > FineResolutionMax) {
      refusal = QStringLiteral(
                    "Resolution: needs a whole number of cells from %1 to %2, or grid (or "
                    "nothing) for the run's grid, not \"%3\".")
                    .arg(FineResolutionMin)
                    .arg(FineResolutionMax)
                    .arg(choice.Resolution);
      return std::nullopt;
    }
  }
  const QString millimetres = QStringLiteral("millimetres");
  std::optional<double> thickness;
  if (!ReadPositive(choice.Thickness, QStringLiteral("Shell thickness"), millimetres,
                    QStringLiteral("no shell"), thickness, refusal) ||
      !ReadPositive(choice.Size, QStringLiteral("Size"), millimetres,
                    QStringLiteral("the size the millimetres per unit give"), order.Size,
                    refusal) ||
      !ReadPositive(choice.MinWall, QStringLiteral("Warn of walls under"), millimetres,
                    QStringLiteral("0.8"), order.MinWall, refusal) ||
      !ReadPositive(choice.Tolerance, QStringLiteral("Tolerance"),
                    QStringLiteral("the box's units"), QStringLiteral("every triangle as cut"),
                    order.Tolerance, refusal)) {
    return std::nullopt;
  }
  order.Thickness = thickness.value_or(0);
  return order;
}

TMeshEstimate EstimateMesh(const TMeshPreview& preview, const TMeshOrder& order) {
  TMeshEstimate estimate;
  const bool shell = order.Thickness > 0;
  // A shell is cut from the surface, open or closed alike.
  const TMeshPreview::TGridMesh& grid =
      shell || order.Closure == TMeshClosure::Open ? preview.Open : preview.Closed;
  const double finer = order.Resolution > 0
                           ? static_cast<double>(order.Resolution) / std::max(preview.GridCells, 1)
                           : 1;
  // Both faces of a shell follow the surface.
  const double sheets = shell ? 2 : 1;
  const double fans = order.Resolution > 0 && !shell ? FineSolutionFans : 1;
  estimate.Triangles = grid.Triangles * finer * finer * sheets * fans;
  estimate.Vertices = grid.Vertices * finer * finer * sheets * fans;
  estimate.Exact = !shell && order.Resolution == 0;
  estimate.GridCells = preview.GridCells;
  estimate.Bytes = FileBytes(order.Format, estimate.Vertices, estimate.Triangles);
  estimate.MillimetresPerUnit = order.MillimetresPerUnit;
  estimate.ThicknessUnits = order.Thickness / order.MillimetresPerUnit;
  if (grid.Triangles == 0) return estimate;
  // The shell's thickness is of the object as written, whose scale the size sets from the
  // shell's own bounding box: a few rounds settle the two.
  TVector3 low = grid.Low, high = grid.High;
  const auto grown = [&](double units) {
    const double half = units / 2;
    low = {std::max(grid.Low.x - half, preview.BoxLow.x),
           std::max(grid.Low.y - half, preview.BoxLow.y),
           std::max(grid.Low.z - half, preview.BoxLow.z)};
    high = {std::min(grid.High.x + half, preview.BoxHigh.x),
            std::min(grid.High.y + half, preview.BoxHigh.y),
            std::min(grid.High.z + half, preview.BoxHigh.z)};
  };
  double scale = order.MillimetresPerUnit;
  const auto sized = [&] {
    if (order.Size && Longest(low, high) > 0) scale = *order.Size / Longest(low, high);
  };
  for (int round = 0; shell && round < 16; ++round) {
    sized();
    estimate.ThicknessUnits = order.Thickness / scale;
    grown(estimate.ThicknessUnits);
  }
  sized();
  estimate.MillimetresPerUnit = scale;
  estimate.Size = {(high.x - low.x) * scale, (high.y - low.y) * scale, (high.z - low.z) * scale};
  return estimate;
}

QString EstimateText(const TMeshEstimate& estimate, const TMeshOrder& order) {
  if (estimate.Triangles == 0) {
    return QStringLiteral("The surface shown has no triangles in the box: there is no mesh.");
  }
  QString how = order.Resolution == 0 ? QStringLiteral("the run's grid mesh")
                : order.Thickness > 0
                    ? QStringLiteral("the grid mesh's count times (%1 / %2)^2")
                          .arg(order.Resolution)
                          .arg(estimate.GridCells)
                    : QStringLiteral("the grid mesh's count times %1 x (%2 / %3)^2")
                          .arg(FineSolutionFans)
                          .arg(order.Resolution)
                          .arg(estimate.GridCells);
  if (order.Thickness > 0) {
    how = QStringLiteral("a shell %1 units thick: the surface twice over, ")
              .arg(estimate.ThicknessUnits, 0, 'g', 4) +
          how;
  }
  if (order.Tolerance) {
    how += QStringLiteral(", before it is simplified within %1 units")
               .arg(*order.Tolerance, 0, 'g', 6);
  }
  return QStringLiteral("%1 triangles, %2 (%3); %4 x %5 x %6 mm")
      .arg(CountText(estimate.Triangles, estimate.Exact), BytesText(estimate.Bytes), how)
      .arg(estimate.Size.x, 0, 'g', 4)
      .arg(estimate.Size.y, 0, 'g', 4)
      .arg(estimate.Size.z, 0, 'g', 4);
}

}  // namespace tsurf::ui
