/*
 * Writes a mesh as a 3MF file through lib3mf's C interface. Each lib3mf instance is held by a
 * TInstance that releases it at the end of its scope, so every early return frees what it made.
 * Write3mf creates the model in millimetres, adds the metadata and, when there are triangles, an
 * optional base material group, then for each object a mesh object with its own compacted
 * vertices, per-triangle materials and a build item; last it writes the file by path. Every
 * failure sets reason from lib3mf's last error, naming the step.
 */
#include "files/ThreeMfFile.h"

#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's C interface: lib3mf_*, MODELMESH*

#include <algorithm>
#include <memory>

namespace tsurf {
namespace {

struct TReleaser {
  // The deleter for TInstance; unique_ptr never calls it with a null pointer.
  void operator()(NMR::PLib3MFBase* instance) const { NMR::lib3mf_release(instance); }
};
using TInstance = std::unique_ptr<NMR::PLib3MFBase, TReleaser>;

// lib3mf's message for the last call on instance that failed.
std::string LastError(NMR::PLib3MFBase* instance, const char* step) {
  // A failed call gives e.g. "3MF unit failed: MESSAGE", or just "3MF unit failed" when lib3mf has
  // no message.
  DWORD code = 0;
  LPCSTR message = nullptr;
  NMR::lib3mf_getlasterror(instance, &code, &message);
  std::string reason = std::string("3MF ") + step + " failed";
  if (message && *message) reason += std::string(": ") + message;
  return reason;
}

// The base materials of content, opaque (added ones come with alpha 0); their group's
// resource and each one's index in it.
bool AddMaterials(NMR::PLib3MFModel* model, const T3mfContent& content, DWORD& group,
                  std::vector<DWORD>& index, std::string& reason) {
  using namespace NMR;
  PLib3MFModelBaseMaterial* rawMaterials = nullptr;
  // The group is a resource of the model; a material is referenced by the group's resource id and
  // its index within the group.
  if (lib3mf_model_addbasematerialgroup(model, &rawMaterials) != LIB3MF_OK) {
    reason = LastError(model, "materials");
    return false;
  }
  const TInstance materials(rawMaterials);
  // index[m] receives the index lib3mf assigns to content.Materials[m], in the same order.
  index.resize(content.Materials.size());
  for (std::size_t m = 0; m < content.Materials.size(); ++m) {
    const auto& [name, color] = content.Materials[m];
    if (lib3mf_basematerial_addmaterialutf8(materials.get(), name.c_str(), color.Red, color.Green,
                                            color.Blue, &index[m]) != LIB3MF_OK) {
      reason = LastError(materials.get(), "material");
      return false;
    }
  }
  // group is the id that the default and per-triangle properties below pair with index.
  if (lib3mf_basematerial_getresourceid(materials.get(), &group) != LIB3MF_OK) {
    reason = LastError(materials.get(), "material");
    return false;
  }
  // A second pass, after all materials exist, sets each display colour to opaque.
  for (std::size_t m = 0; m < content.Materials.size(); ++m) {
    const TColor& color = content.Materials[m].second;
    if (lib3mf_basematerial_setdisplaycolorrgba(materials.get(), index[m], color.Red, color.Green,
                                                color.Blue, 255) != LIB3MF_OK) {
      reason = LastError(materials.get(), "material");
      return false;
    }
  }
  return true;
}

}  // namespace

bool Write3mf(const TExportMesh& mesh, const T3mfContent& content, const std::string& path,
              std::string& reason) {
  using namespace NMR;
  PLib3MFModel* rawModel = nullptr;
  // Without a model there is no instance to ask for the last error, so the reason is fixed text.
  if (lib3mf_createmodel(&rawModel) != LIB3MF_OK) {
    reason = "3MF model could not be created";
    return false;
  }
  const TInstance model(rawModel);
  if (lib3mf_model_setunit(model.get(), MODELUNIT_MILLIMETER) != LIB3MF_OK) {
    reason = LastError(model.get(), "unit");
    return false;
  }
  for (const auto& [name, value] : content.Metadata) {
    if (lib3mf_model_addmetadatautf8(model.get(), name.c_str(), value.c_str()) != LIB3MF_OK) {
      reason = LastError(model.get(), "metadata");
      return false;
    }
  }
  // A mesh object must hold triangles; an empty mesh is a model with nothing to build.
  if (!mesh.Triangles.empty()) {
    DWORD group = 0;
    std::vector<DWORD> material;
    // material stays empty when content has no materials, which skips every property handler
    // below.
    if (!content.Materials.empty() && !AddMaterials(model.get(), content, group, material, reason))
      return false;
    // Without ObjectOfTriangle the whole mesh is one object; with it, each entry must be below
    // content.Objects.
    const bool split = !content.ObjectOfTriangle.empty();
    std::vector<std::vector<std::uint32_t>> objectTriangles(split ? content.Objects : 1);
    for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t)
      objectTriangles[split ? content.ObjectOfTriangle[t] : 0].push_back(t);
    // local maps a mesh vertex to its index in the current object's vertex list; used starts all
    // 1, so an unsplit mesh keeps every vertex in order.
    std::vector<std::uint32_t> local(mesh.Positions.size(), 0);
    std::vector<std::uint8_t> used(mesh.Positions.size(), 1);
    for (std::size_t object = 0; object < objectTriangles.size(); ++object) {
      const std::vector<std::uint32_t>& own = objectTriangles[object];
      if (split) {
        // Only the vertices of this object's triangles are kept: triangles using vertices 4, 7 and
        // 9 give a list of three, with local 0, 1 and 2.
        std::fill(used.begin(), used.end(), 0);
        for (const std::uint32_t t : own)
          for (const std::uint32_t v : mesh.Triangles[t]) used[v] = 1;
      }
      std::vector<MODELMESHVERTEX> vertices;
      for (std::uint32_t v = 0; v < mesh.Positions.size(); ++v) {
        if (!used[v]) continue;
        local[v] = static_cast<std::uint32_t>(vertices.size());
        MODELMESHVERTEX& vertex = vertices.emplace_back();
        // Positions are narrowed to float, as MODELMESHVERTEX holds them.
        vertex.m_fPosition[0] = static_cast<float>(mesh.Positions[v].x);
        vertex.m_fPosition[1] = static_cast<float>(mesh.Positions[v].y);
        vertex.m_fPosition[2] = static_cast<float>(mesh.Positions[v].z);
      }
      std::vector<MODELMESHTRIANGLE> triangles(own.size());
      for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int m = 0; m < 3; ++m)
          triangles[t].m_nIndices[m] = local[mesh.Triangles[own[t]][static_cast<std::size_t>(m)]];
      }
      PLib3MFModelMeshObject* rawObject = nullptr;
      if (lib3mf_model_addmeshobject(model.get(), &rawObject) != LIB3MF_OK) {
        reason = LastError(model.get(), "mesh object");
        return false;
      }
      const TInstance meshObject(rawObject);
      // A name is set only when content has one for this object; a failure of either call is
      // reported as "geometry".
      if ((object < content.ObjectNames.size() &&
           lib3mf_object_setnameutf8(meshObject.get(), content.ObjectNames[object].c_str()) !=
               LIB3MF_OK) ||
          lib3mf_meshobject_setgeometry(meshObject.get(), vertices.data(),
                                        static_cast<DWORD>(vertices.size()), triangles.data(),
                                        static_cast<DWORD>(triangles.size())) != LIB3MF_OK) {
        reason = LastError(meshObject.get(), "geometry");
        return false;
      }
      // The default property gives the whole object material 0, the surface.
      if (!material.empty()) {
        PLib3MFDefaultPropertyHandler* rawDefault = nullptr;
        if (lib3mf_object_createdefaultpropertyhandler(meshObject.get(), &rawDefault) !=
            LIB3MF_OK) {
          reason = LastError(meshObject.get(), "material");
          return false;
        }
        const TInstance defaultProperty(rawDefault);
        if (lib3mf_defaultpropertyhandler_setbasematerial(defaultProperty.get(), group,
                                                          material[0]) != LIB3MF_OK) {
          reason = LastError(defaultProperty.get(), "material");
          return false;
        }
        PLib3MFPropertyHandler* rawHandler = nullptr;
        if (lib3mf_meshobject_createpropertyhandler(meshObject.get(), &rawHandler) != LIB3MF_OK) {
          reason = LastError(meshObject.get(), "material");
          return false;
        }
        const TInstance handler(rawHandler);
        for (std::size_t t = 0; t < triangles.size(); ++t) {
          // t counts triangles within the object, while MaterialOfTriangle is indexed over the
          // whole mesh, hence own[t]; an empty list means material 0 everywhere.
          const std::uint8_t m =
              content.MaterialOfTriangle.empty() ? 0 : content.MaterialOfTriangle[own[t]];
          if (lib3mf_propertyhandler_setbasematerial(handler.get(), static_cast<DWORD>(t), group,
                                                     material[m]) != LIB3MF_OK) {
            reason = LastError(handler.get(), "material");
            return false;
          }
        }
      }
      PLib3MFModelBuildItem* rawItem = nullptr;
      // The object is added to the build with no transform.
      if (lib3mf_model_addbuilditem(model.get(), meshObject.get(), nullptr, &rawItem) !=
          LIB3MF_OK) {
        reason = LastError(model.get(), "build item");
        return false;
      }
      // Held only so that the reference returned for the build item is released at the end of the
      // iteration.
      const TInstance item(rawItem);
    }
  }
  PLib3MFModelWriter* rawWriter = nullptr;
  // "3mf" asks for the writer of the 3MF package format.
  if (lib3mf_model_querywriter(model.get(), "3mf", &rawWriter) != LIB3MF_OK) {
    reason = LastError(model.get(), "writer");
    return false;
  }
  const TInstance writer(rawWriter);
  // The path is passed as UTF-8; the file is written by lib3mf itself, not through a stream.
  if (lib3mf_writer_writetofileutf8(writer.get(), path.c_str()) != LIB3MF_OK) {
    reason = LastError(writer.get(), "writing");
    return false;
  }
  return true;
}

}  // namespace tsurf
