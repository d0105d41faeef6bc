#include "files/ThreeMfFile.h"

#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's C interface: lib3mf_*, MODELMESH*

#include <memory>
#include <vector>

namespace tsurf {
namespace {

struct TReleaser {
  void operator()(NMR::PLib3MFBase* instance) const { NMR::lib3mf_release(instance); }
};
using TInstance = std::unique_ptr<NMR::PLib3MFBase, TReleaser>;

// lib3mf's message for the last call on instance that failed.
std::string LastError(NMR::PLib3MFBase* instance, const char* step) {
  DWORD code = 0;
  LPCSTR message = nullptr;
  NMR::lib3mf_getlasterror(instance, &code, &message);
  std::string reason = std::string("3MF ") + step + " failed";
  if (message && *message) reason += std::string(": ") + message;
  return reason;
}

}  // namespace

bool Write3mf(const TExportMesh& mesh, const std::string& path, std::string& reason) {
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
  // A mesh object must hold triangles; an empty mesh is a model with nothing to build.
  if (!mesh.Triangles.empty()) {
    std::vector<MODELMESHVERTEX> vertices(mesh.Positions.size());
    for (std::size_t v = 0; v < vertices.size(); ++v) {
      vertices[v].m_fPosition[0] = static_cast<float>(mesh.Positions[v].x);
      vertices[v].m_fPosition[1] = static_cast<float>(mesh.Positions[v].y);
      vertices[v].m_fPosition[2] = static_cast<float>(mesh.Positions[v].z);
    }
    std::vector<MODELMESHTRIANGLE> triangles(mesh.Triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      for (int m = 0; m < 3; ++m)
        triangles[t].m_nIndices[m] = mesh.Triangles[t][static_cast<std::size_t>(m)];
    }
    PLib3MFModelMeshObject* rawObject = nullptr;
    if (lib3mf_model_addmeshobject(model.get(), &rawObject) != LIB3MF_OK) {
      reason = LastError(model.get(), "mesh object");
      return false;
    }
    const TInstance object(rawObject);
    if (lib3mf_meshobject_setgeometry(object.get(), vertices.data(),
                                      static_cast<DWORD>(vertices.size()), triangles.data(),
                                      static_cast<DWORD>(triangles.size())) != LIB3MF_OK) {
      reason = LastError(object.get(), "geometry");
      return false;
    }
    PLib3MFModelBuildItem* rawItem = nullptr;
    if (lib3mf_model_addbuilditem(model.get(), object.get(), nullptr, &rawItem) != LIB3MF_OK) {
      reason = LastError(model.get(), "build item");
      return false;
    }
    const TInstance item(rawItem);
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

}  // namespace tsurf
