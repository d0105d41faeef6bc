/*
 * Writes a print mesh in the format asked for, adding what the plain export mesh writer does not:
 * bodies as separate objects, surface and inside materials, and metadata. WritePrintMesh picks the
 * route: 3MF goes through ReplaceFile, because Write3mf writes the temporary file by path; a PLY
 * with vertex colours goes through WriteWholeFile with a stream; every other case goes to
 * WriteExportMesh. DescribePrint builds the (name, value) pairs that only the 3MF route writes,
 * each number made by Number.
 */
#include "files/PrintFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/OutputFile.h"
#include "files/ThreeMfFile.h"

namespace tsurf {
namespace {

// As short as gives the number back.
std::string Number(double value) {
  char text[40];
  // Starts at 6 significant digits and adds one until strtod gives back the same double, so 0.1
  // stops at once as "0.1", while 1.0/3 needs 16 or 17 digits; 17 digits are enough to round-trip
  // any double.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// One object per body, each with its own vertices, in the order the mesh holds them so
// that a mesh of one body is written as it stands; every triangle takes the surface's
// material, a shell's inner faces the inside one when look has one.
bool Write3mfBodies(const TPrintMesh& print, const TPrintLook& look, const TPrintMetadata& metadata,
                    const std::string& path, std::string& reason) {
  T3mfContent content;
  content.Metadata = metadata;
  // Write3mf splits the mesh into Objects objects by this per-triangle body index.
  content.ObjectOfTriangle = print.Bodies.OfTriangle;
  content.Objects = print.Bodies.Count;
  if (print.Bodies.Count == 1) {
    // A single body is named "surface", like the surface material; several bodies are named "body
    // 1", "body 2" and so on, counting from one.
    content.ObjectNames = {"surface"};
  } else {
    for (std::size_t body = 0; body < print.Bodies.Count; ++body)
      content.ObjectNames.push_back("body " + std::to_string(body + 1));
  }
  // Material 0 is the surface; Write3mf gives it to every object as its default, and to each
  // triangle whose MaterialOfTriangle entry is 0.
  content.Materials = {{"surface", look.Surface}};
  if (look.Inside) {
    content.Materials.emplace_back("inside", *look.Inside);
    // Sized to the whole mesh, so triangles beyond the end of InsideFace stay 0, the surface;
    // without an inside colour the list stays empty and Write3mf gives every triangle material 0.
    content.MaterialOfTriangle.resize(print.Mesh.Triangles.size());
    for (std::size_t t = 0; t < print.InsideFace.size(); ++t)
      content.MaterialOfTriangle[t] = print.InsideFace[t] != 0;
  }
  return Write3mf(print.Mesh, content, path, reason);
}

// PLY as the export mesh's, with a colour per vertex after its normal.
bool WriteColoredPly(const TPrintMesh& print, const TPrintLook& look, std::FILE* file) {
  const TExportMesh& mesh = print.Mesh;
  // Each vertex starts as inside and is ANDed with every triangle that uses it, so it ends inside
  // only when all its triangles are inner faces; a vertex shared by an outer and an inner face
  // takes the surface colour.
  std::vector<std::uint8_t> inside(mesh.Positions.size(), 1);
  bool anyInside = false;
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    // Without an inside colour or without InsideFace, every face counts as outer.
    const bool face = look.Inside && !print.InsideFace.empty() && print.InsideFace[t] != 0;
    anyInside = anyInside || face;
    for (const std::uint32_t v : mesh.Triangles[t]) inside[v] = inside[v] && face;
  }
  // The records below must follow this property order: per vertex six floats and three colour
  // bytes (27 bytes), per face a count byte of 3 and three uint32 indices.
  if (std::fprintf(file,
                   "ply\nformat binary_little_endian 1.0\ncomment tsurf export mesh, millimetres\n"
                   "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                   "property float nx\nproperty float ny\nproperty float nz\n"
                   "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                   "element face %zu\nproperty list uchar uint vertex_indices\nend_header\n",
                   mesh.Positions.size(), mesh.Triangles.size()) < 0) {
    return false;
  }
  for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
    const TVector3& p = mesh.Positions[v];
    const TMeshNormal& n = mesh.Normals[v];
    const float values[6] = {
        static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), n.x, n.y, n.z};
    // anyInside is false whenever look has no inside colour, so *look.Inside is only read when it
    // holds a value, even for a vertex that no triangle uses and whose flag stayed 1.
    const TColor& color = anyInside && inside[v] ? *look.Inside : look.Surface;
    const std::uint8_t rgb[3] = {color.Red, color.Green, color.Blue};
    if (std::fwrite(values, sizeof values, 1, file) != 1 || std::fwrite(rgb, 3, 1, file) != 1)
      return false;
  }
  for (const auto& triangle : mesh.Triangles) {
    const std::uint8_t count = 3;
    if (std::fwrite(&count, 1, 1, file) != 1 ||
        std::fwrite(triangle.data(), sizeof(std::uint32_t), 3, file) != 3) {
      return false;
    }
  }
  return true;
}

}  // namespace

TPrintMetadata DescribePrint(const std::string& formula, const double (&box)[6],
                             const std::string& parameters, double thickness,
                             double millimetresPerUnit) {
  std::string description = "f(x,y,z) = " + formula + "; box x " + Number(box[0]) + ".." +
                            Number(box[1]) + ", y " + Number(box[2]) + ".." + Number(box[3]) +
                            ", z " + Number(box[4]) + ".." + Number(box[5]) + "; parameters " +
                            parameters + "; ";
  // A thickness of 0 or less describes a plain surface, so 0.5 gives "shell 0.5 units thick" and 0
  // gives "surface".
  description += thickness > 0 ? "shell " + Number(thickness) + " units thick" : "surface";
  description += "; 1 unit = " + Number(millimetresPerUnit) + " mm";
  return {{"Title", formula}, {"Designer", "tsurf"}, {"Description", description}};
}

bool WritePrintMesh(const TPrintMesh& print, const TPrintLook& look, const TPrintMetadata& metadata,
                    const std::string& path, TMeshFormat format, std::string& error) {
  if (format == TMeshFormat::ThreeMf) {
    // Write3mf writes by path through lib3mf rather than through a FILE*, so it is handed the
    // temporary path directly.
    return ReplaceFile(path, error, [&](const std::string& temporaryPath, std::string& reason) {
      return Write3mfBodies(print, look, metadata, temporaryPath, reason);
    });
  }
  if (format == TMeshFormat::Ply && look.VertexColors) {
    return WriteWholeFile(path, error,
                          [&](std::FILE* file) { return WriteColoredPly(print, look, file); });
  }
  // OBJ, STL and a PLY without vertex colours; body, material and metadata information is not
  // written here.
  return WriteExportMesh(print.Mesh, path, format, error);
}

}  // namespace tsurf
