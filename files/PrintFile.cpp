#include "files/PrintFile.h"

#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's C interface: lib3mf_*, MODELMESH*

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/OutputFile.h"

namespace tsurf {
namespace {

struct TReleaser {
  void operator()(NMR::PLib3MFBase* instance) const { NMR::lib3mf_release(instance); }
};
using TInstance = std::unique_ptr<NMR::PLib3MFBase, TReleaser>;

std::string LastError(NMR::PLib3MFBase* instance, const char* step) {
  DWORD code = 0;
  LPCSTR message = nullptr;
  NMR::lib3mf_getlasterror(instance, &code, &message);
  std::string reason = std::string("3MF ") + step + " failed";
  if (message && *message) reason += std::string(": ") + message;
  return reason;
}

// As short as gives the number back.
std::string Number(double value) {
  char text[40];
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
  using namespace NMR;
  PLib3MFModel* rawModel = nullptr;
  if (lib3mf_createmodel(&rawModel) != LIB3MF_OK) {
    reason = "3MF model could not be created";
    return false;
  }
  const TInstance model(rawModel);
  if (lib3mf_model_setunit(model.get(), MODELUNIT_MILLIMETER) != LIB3MF_OK) {
    reason = LastError(model.get(), "unit");
    return false;
  }
  for (const auto& [name, value] : metadata) {
    if (lib3mf_model_addmetadatautf8(model.get(), name.c_str(), value.c_str()) != LIB3MF_OK) {
      reason = LastError(model.get(), "metadata");
      return false;
    }
  }
  const TExportMesh& mesh = print.Mesh;
  if (!mesh.Triangles.empty()) {
    PLib3MFModelBaseMaterial* rawMaterials = nullptr;
    if (lib3mf_model_addbasematerialgroup(model.get(), &rawMaterials) != LIB3MF_OK) {
      reason = LastError(model.get(), "materials");
      return false;
    }
    const TInstance materials(rawMaterials);
    DWORD surfaceMaterial = 0, insideMaterial = 0, group = 0;
    if (lib3mf_basematerial_addmaterialutf8(materials.get(), "surface", look.Surface.Red,
                                            look.Surface.Green, look.Surface.Blue,
                                            &surfaceMaterial) != LIB3MF_OK ||
        (look.Inside && lib3mf_basematerial_addmaterialutf8(
                            materials.get(), "inside", look.Inside->Red, look.Inside->Green,
                            look.Inside->Blue, &insideMaterial) != LIB3MF_OK) ||
        lib3mf_basematerial_getresourceid(materials.get(), &group) != LIB3MF_OK ||
        // Added materials come transparent (alpha 0); a print is opaque.
        lib3mf_basematerial_setdisplaycolorrgba(materials.get(), surfaceMaterial, look.Surface.Red,
                                                look.Surface.Green, look.Surface.Blue,
                                                255) != LIB3MF_OK ||
        (look.Inside && lib3mf_basematerial_setdisplaycolorrgba(
                            materials.get(), insideMaterial, look.Inside->Red, look.Inside->Green,
                            look.Inside->Blue, 255) != LIB3MF_OK)) {
      reason = LastError(materials.get(), "material");
      return false;
    }
    std::vector<std::vector<std::uint32_t>> bodyTriangles(print.Bodies.Count);
    for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t)
      bodyTriangles[print.Bodies.OfTriangle[t]].push_back(t);
    std::vector<std::uint32_t> local(mesh.Positions.size(), 0);
    std::vector<std::uint8_t> used(mesh.Positions.size(), 0);
    for (std::size_t body = 0; body < print.Bodies.Count; ++body) {
      std::fill(used.begin(), used.end(), 0);
      for (const std::uint32_t t : bodyTriangles[body])
        for (const std::uint32_t v : mesh.Triangles[t]) used[v] = 1;
      std::vector<MODELMESHVERTEX> vertices;
      for (std::uint32_t v = 0; v < mesh.Positions.size(); ++v) {
        if (!used[v]) continue;
        local[v] = static_cast<std::uint32_t>(vertices.size());
        MODELMESHVERTEX& vertex = vertices.emplace_back();
        vertex.m_fPosition[0] = static_cast<float>(mesh.Positions[v].x);
        vertex.m_fPosition[1] = static_cast<float>(mesh.Positions[v].y);
        vertex.m_fPosition[2] = static_cast<float>(mesh.Positions[v].z);
      }
      std::vector<MODELMESHTRIANGLE> triangles(bodyTriangles[body].size());
      for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int m = 0; m < 3; ++m) {
          triangles[t].m_nIndices[m] =
              local[mesh.Triangles[bodyTriangles[body][t]][static_cast<std::size_t>(m)]];
        }
      }
      PLib3MFModelMeshObject* rawObject = nullptr;
      if (lib3mf_model_addmeshobject(model.get(), &rawObject) != LIB3MF_OK) {
        reason = LastError(model.get(), "mesh object");
        return false;
      }
      const TInstance object(rawObject);
      const std::string name =
          print.Bodies.Count == 1 ? std::string("surface") : "body " + std::to_string(body + 1);
      if (lib3mf_object_setnameutf8(object.get(), name.c_str()) != LIB3MF_OK ||
          lib3mf_meshobject_setgeometry(object.get(), vertices.data(),
                                        static_cast<DWORD>(vertices.size()), triangles.data(),
                                        static_cast<DWORD>(triangles.size())) != LIB3MF_OK) {
        reason = LastError(object.get(), "geometry");
        return false;
      }
      PLib3MFDefaultPropertyHandler* rawDefault = nullptr;
      if (lib3mf_object_createdefaultpropertyhandler(object.get(), &rawDefault) != LIB3MF_OK) {
        reason = LastError(object.get(), "material");
        return false;
      }
      const TInstance defaultProperty(rawDefault);
      if (lib3mf_defaultpropertyhandler_setbasematerial(defaultProperty.get(), group,
                                                        surfaceMaterial) != LIB3MF_OK) {
        reason = LastError(defaultProperty.get(), "material");
        return false;
      }
      PLib3MFPropertyHandler* rawHandler = nullptr;
      if (lib3mf_meshobject_createpropertyhandler(object.get(), &rawHandler) != LIB3MF_OK) {
        reason = LastError(object.get(), "material");
        return false;
      }
      const TInstance handler(rawHandler);
      for (std::size_t t = 0; t < triangles.size(); ++t) {
        const std::uint32_t source = bodyTriangles[body][t];
        const bool inside =
            look.Inside && !print.InsideFace.empty() && print.InsideFace[source] != 0;
        if (lib3mf_propertyhandler_setbasematerial(handler.get(), static_cast<DWORD>(t), group,
                                                   inside ? insideMaterial : surfaceMaterial) !=
            LIB3MF_OK) {
          reason = LastError(handler.get(), "material");
          return false;
        }
      }
      PLib3MFModelBuildItem* rawItem = nullptr;
      if (lib3mf_model_addbuilditem(model.get(), object.get(), nullptr, &rawItem) != LIB3MF_OK) {
        reason = LastError(model.get(), "build item");
        return false;
      }
      const TInstance item(rawItem);
    }
  }
  PLib3MFModelWriter* rawWriter = nullptr;
  if (lib3mf_model_querywriter(model.get(), "3mf", &rawWriter) != LIB3MF_OK) {
    reason = LastError(model.get(), "writer");
    return false;
  }
  const TInstance writer(rawWriter);
  if (lib3mf_writer_writetofileutf8(writer.get(), path.c_str()) != LIB3MF_OK) {
    reason = LastError(writer.get(), "writing");
    return false;
  }
  return true;
}

// PLY as the export mesh's, with a colour per vertex after its normal.
bool WriteColoredPly(const TPrintMesh& print, const TPrintLook& look, std::FILE* file) {
  const TExportMesh& mesh = print.Mesh;
  std::vector<std::uint8_t> inside(mesh.Positions.size(), 1);
  bool anyInside = false;
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    const bool face = look.Inside && !print.InsideFace.empty() && print.InsideFace[t] != 0;
    anyInside = anyInside || face;
    for (const std::uint32_t v : mesh.Triangles[t]) inside[v] = inside[v] && face;
  }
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
  description += thickness > 0 ? "shell " + Number(thickness) + " units thick" : "surface";
  description += "; 1 unit = " + Number(millimetresPerUnit) + " mm";
  return {{"Title", formula}, {"Designer", "tsurf"}, {"Description", description}};
}

bool WritePrintMesh(const TPrintMesh& print, const TPrintLook& look, const TPrintMetadata& metadata,
                    const std::string& path, TMeshFormat format, std::string& error) {
  if (format == TMeshFormat::ThreeMf) {
    return ReplaceFile(path, error, [&](const std::string& temporaryPath, std::string& reason) {
      return Write3mfBodies(print, look, metadata, temporaryPath, reason);
    });
  }
  if (format == TMeshFormat::Ply && look.VertexColors) {
    return WriteWholeFile(path, error,
                          [&](std::FILE* file) { return WriteColoredPly(print, look, file); });
  }
  return WriteExportMesh(print.Mesh, path, format, error);
}

}  // namespace tsurf
