#pragma once
// Writing a print mesh with what it is: a 3MF with one object per body, the surface's
// colour (and the inside colour on a two-sided shell's inner faces) and the formula, box
// and parameters as metadata; a PLY with vertex colours on request.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/MeshFile.h"
#include "render/Graph3d.h"
#include "run/PrintMesh.h"

namespace tsurf {

struct TPrintLook {
  TColor Surface = DefaultSurfaceColor;
  // A shell's faces on the side where f < 0 take this colour; one colour when empty.
  std::optional<TColor> Inside;
  // PLY: a red, green and blue byte per vertex (a vertex shared by both colours takes the
  // surface's). Other formats carry colour as 3MF does or not at all.
  bool VertexColors = false;
};

// Metadata as (name, value) pairs; 3MF keeps them, the other formats leave them out.
using TPrintMetadata = std::vector<std::pair<std::string, std::string>>;

// The model's description for its metadata, in names every 3MF reader knows: "Title" (the
// formula), "Designer" (tsurf) and "Description": "f(x,y,z) = FORMULA; box x X1..X2, y
// Y1..Y2, z Z1..Z2; parameters a=.. b=.. c=.. d=..; shell T units thick (or surface);
// 1 unit = S mm", each number as short as gives it back.
TPrintMetadata DescribePrint(const std::string& formula, const double (&box)[6],
                             const std::string& parameters, double thickness,
                             double millimetresPerUnit);

// Writes print's mesh, whole or not at all: 3MF as above; PLY as WriteExportMesh's with
// vertex colours when look asks; OBJ and STL as WriteExportMesh writes them. On failure
// returns false with error set to the path and the reason.
bool WritePrintMesh(const TPrintMesh& print, const TPrintLook& look, const TPrintMetadata& metadata,
                    const std::string& path, TMeshFormat format, std::string& error);

}  // namespace tsurf
