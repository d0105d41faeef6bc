#include "files/MeshStreamFile.h"

#include <minizip/zip.h>  // zipOpen64, zipOpenNewFileInZip64, zipWriteInFileInZip, zipClose

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "files/OutputFile.h"

namespace tsurf {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the binary files are written straight from memory in little-endian order");

// A piece's bytes gather here and go out in one call: a call per value made writing a
// large mesh several times slower.
class TBytes {
 public:
  void Clear() { bytes_.clear(); }
  void Append(const void* data, std::size_t size) {
    const char* from = static_cast<const char*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
  }
  void Text(const char* text) { Append(text, std::strlen(text)); }
  // The shortest decimal text that reads back as the same single-precision number.
  void Number(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Append(text, static_cast<std::size_t>(result.ptr - text));
  }
  void Number(std::uint64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Append(text, static_cast<std::size_t>(result.ptr - text));
  }
  const char* Data() const { return bytes_.data(); }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<char> bytes_;
};

// What follows every vertex in the file waits here until the last vertex is written.
class TSpill {
 public:
  TSpill() : file_(std::tmpfile()) {}
  ~TSpill() {
    if (file_) std::fclose(file_);
  }
  TSpill(const TSpill&) = delete;
  TSpill& operator=(const TSpill&) = delete;

  bool Write(const TBytes& bytes) {
    return file_ && (bytes.Size() == 0 || std::fwrite(bytes.Data(), bytes.Size(), 1, file_) == 1);
  }
  // Hands everything written so far to copy, a block at a time.
  template <typename TCopy>
  bool CopyOut(TCopy&& copy) {
    if (!file_ || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    std::vector<char> block(1 << 20);
    for (;;) {
      const std::size_t read = std::fread(block.data(), 1, block.size(), file_);
      if (read > 0 && !copy(block.data(), read)) return false;
      if (read < block.size()) return !std::ferror(file_);
    }
  }

 private:
  std::FILE* file_;
};

float Single(double value) { return static_cast<float>(value); }

class TFileStream : public TMeshStream {
 public:
  // Starts the file at path; false with Reason set when that fails.
  virtual bool Begin(const std::string& path) = 0;
  // Ends the file: counts, what waited, closing.
  virtual bool End() = 0;
  std::string Reason;
};

// PLY, OBJ and STL: one stdio file.
class TStdioStream : public TFileStream {
 public:
  ~TStdioStream() override {
    if (file_) std::fclose(file_);
  }
  bool Begin(const std::string& path) override {
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return Fail();
    return Start() || Fail();
  }
  bool Add(const TMeshPiece& piece) override { return Take(piece) || Fail(); }
  bool End() override {
    if (!Finish() || std::fflush(file_) != 0 || std::ferror(file_)) return Fail();
    std::FILE* file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0 || Fail();
  }

 protected:
  virtual bool Start() = 0;
  virtual bool Take(const TMeshPiece& piece) = 0;
  virtual bool Finish() = 0;

  bool Put(const TBytes& bytes) {
    return bytes.Size() == 0 || std::fwrite(bytes.Data(), bytes.Size(), 1, file_) == 1;
  }
  // Writes text at offset, then goes back to the end.
  bool PutAt(long offset, const void* data, std::size_t size) {
    return std::fseek(file_, offset, SEEK_SET) == 0 && std::fwrite(data, size, 1, file_) == 1 &&
           std::fseek(file_, 0, SEEK_END) == 0;
  }

  std::FILE* file_ = nullptr;

 private:
  bool Fail() {
    if (Reason.empty()) Reason = errno ? std::strerror(errno) : "write failed";
    return false;
  }
};

// A count in the header, padded with blanks to the width of the largest, so that it can
// be written once the mesh is done.
constexpr int CountWidth = 10;

class TPlyStream : public TStdioStream {
 protected:
  bool Start() override {
    const char* header =
        "ply\nformat binary_little_endian 1.0\ncomment tsurf export mesh, millimetres\n"
        "element vertex ";
    if (std::fputs(header, file_) < 0) return false;
    vertexCountAt_ = std::ftell(file_);
    if (std::fprintf(file_,
                     "%-*u\nproperty float x\nproperty float y\nproperty float z\n"
                     "property float nx\nproperty float ny\nproperty float nz\n"
                     "element face ",
                     CountWidth, 0u) < 0) {
      return false;
    }
    faceCountAt_ = std::ftell(file_);
    return std::fprintf(file_, "%-*u\nproperty list uchar uint vertex_indices\nend_header\n",
                        CountWidth, 0u) >= 0 &&
           vertexCountAt_ > 0 && faceCountAt_ > 0;
  }
  bool Take(const TMeshPiece& piece) override {
    bytes_.Clear();
    for (std::size_t v = 0; v < piece.Positions.size(); ++v) {
      const TVector3& p = piece.Positions[v];
      const TMeshNormal& n = piece.Normals[v];
      const float values[6] = {Single(p.x), Single(p.y), Single(p.z), n.x, n.y, n.z};
      bytes_.Append(values, sizeof values);
    }
    if (!Put(bytes_)) return false;
    bytes_.Clear();
    for (const auto& triangle : piece.Triangles) {
      const std::uint8_t count = 3;
      bytes_.Append(&count, 1);
      bytes_.Append(triangle.data(), 3 * sizeof(std::uint32_t));
    }
    vertices_ += piece.Positions.size();
    faces_ += piece.Triangles.size();
    return spill_.Write(bytes_);
  }
  bool Finish() override {
    if (vertices_ > UINT32_MAX || faces_ > UINT32_MAX) {
      Reason = "the mesh has more than 4294967295 vertices or faces";
      return false;
    }
    if (!spill_.CopyOut([&](const char* data, std::size_t size) {
          return std::fwrite(data, size, 1, file_) == 1;
        })) {
      return false;
    }
    char count[CountWidth + 1];
    std::snprintf(count, sizeof count, "%-*u", CountWidth, static_cast<unsigned>(vertices_));
    if (!PutAt(vertexCountAt_, count, CountWidth)) return false;
    std::snprintf(count, sizeof count, "%-*u", CountWidth, static_cast<unsigned>(faces_));
    return PutAt(faceCountAt_, count, CountWidth);
  }

 private:
  long vertexCountAt_ = 0;
  long faceCountAt_ = 0;
  std::uint64_t vertices_ = 0;
  std::uint64_t faces_ = 0;
  TBytes bytes_;
  TSpill spill_;
};

class TObjStream : public TStdioStream {
 protected:
  bool Start() override { return std::fputs("# tsurf export mesh, millimetres\n", file_) >= 0; }
  bool Take(const TMeshPiece& piece) override {
    bytes_.Clear();
    for (std::size_t v = 0; v < piece.Positions.size(); ++v) {
      const TVector3& p = piece.Positions[v];
      const TMeshNormal& n = piece.Normals[v];
      const float values[6] = {Single(p.x), Single(p.y), Single(p.z), n.x, n.y, n.z};
      for (int m = 0; m < 6; ++m) {
        bytes_.Text(m == 0 ? "v " : m == 3 ? "vn " : " ");
        bytes_.Number(values[m]);
        if (m == 2 || m == 5) bytes_.Text("\n");
      }
    }
    for (const auto& triangle : piece.Triangles) {
      bytes_.Text("f");
      for (const std::uint32_t id : triangle) {
        bytes_.Text(" ");
        bytes_.Number(std::uint64_t{id} + 1);
        bytes_.Text("//");
        bytes_.Number(std::uint64_t{id} + 1);
      }
      bytes_.Text("\n");
    }
    return Put(bytes_);
  }
  bool Finish() override { return true; }

 private:
  TBytes bytes_;
};

class TStlStream : public TStdioStream {
 protected:
  bool Start() override {
    char header[80] = "tsurf export mesh, millimetres";
    const std::uint32_t count = 0;
    return std::fwrite(header, sizeof header, 1, file_) == 1 &&
           std::fwrite(&count, sizeof count, 1, file_) == 1;
  }
  bool Take(const TMeshPiece& piece) override {
    // A piece's triangles name its own vertices and those of the piece before (the plane
    // between them), so that two pieces' corners are all a facet can need.
    std::swap(earlier_, latest_);
    earlierFirst_ = latestFirst_;
    latestFirst_ = earlierFirst_ + earlier_.size();
    latest_.clear();
    for (const TVector3& p : piece.Positions)
      latest_.push_back({Single(p.x), Single(p.y), Single(p.z)});
    bytes_.Clear();
    for (const auto& t : piece.Triangles) {
      float values[12];
      for (int m = 0; m < 3; ++m) {
        const std::uint64_t id = t[static_cast<std::size_t>(m)];
        const std::array<float, 3>& corner =
            id >= latestFirst_ ? latest_[id - latestFirst_] : earlier_[id - earlierFirst_];
        std::memcpy(values + 3 + m * 3, corner.data(), sizeof corner);
      }
      // The normal of the corners as the file stores them, as the export mesh's STL has it.
      double u[3], w[3];
      for (int c = 0; c < 3; ++c) {
        u[c] = double(values[6 + c]) - values[3 + c];
        w[c] = double(values[9 + c]) - values[3 + c];
      }
      const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                           u[0] * w[1] - u[1] * w[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int c = 0; c < 3; ++c) values[c] = static_cast<float>(length > 0 ? n[c] / length : 0);
      char facet[50] = {};
      std::memcpy(facet, values, sizeof values);
      bytes_.Append(facet, sizeof facet);
    }
    facets_ += piece.Triangles.size();
    return Put(bytes_);
  }
  bool Finish() override {
    if (facets_ > UINT32_MAX) {
      Reason = "the mesh has more than 4294967295 triangles";
      return false;
    }
    const auto count = static_cast<std::uint32_t>(facets_);
    return PutAt(80, &count, sizeof count);
  }

 private:
  std::vector<std::array<float, 3>> earlier_, latest_;
  std::uint64_t earlierFirst_ = 0;
  std::uint64_t latestFirst_ = 0;
  std::uint64_t facets_ = 0;
  TBytes bytes_;
};

constexpr const char* ContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>\n";
constexpr const char* Relationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";
constexpr const char* ModelStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<model unit=\"millimeter\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n";

class TThreeMfStream : public TFileStream {
 public:
  ~TThreeMfStream() override {
    if (zip_) zipClose(zip_, nullptr);
  }
  bool Begin(const std::string& path) override {
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip_) return Fail("the 3MF package could not be created");
    return (Entry("[Content_Types].xml", false) && Write(ContentTypes) && Close() &&
            Entry("_rels/.rels", false) && Write(Relationships) && Close() &&
            Entry("3D/3dmodel.model", true) && Write(ModelStart)) ||
           Fail("writing the 3MF package failed");
  }
  bool Add(const TMeshPiece& piece) override {
    if (!piece.Positions.empty() && !objectStarted_) {
      objectStarted_ = true;
      if (!Write("<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n"))
        return Fail("writing the 3MF package failed");
    }
    bytes_.Clear();
    for (const TVector3& p : piece.Positions) {
      bytes_.Text("<vertex x=\"");
      bytes_.Number(Single(p.x));
      bytes_.Text("\" y=\"");
      bytes_.Number(Single(p.y));
      bytes_.Text("\" z=\"");
      bytes_.Number(Single(p.z));
      bytes_.Text("\"/>\n");
    }
    if (!Write(bytes_)) return Fail("writing the 3MF package failed");
    bytes_.Clear();
    for (const auto& t : piece.Triangles) {
      bytes_.Text("<triangle v1=\"");
      bytes_.Number(std::uint64_t{t[0]});
      bytes_.Text("\" v2=\"");
      bytes_.Number(std::uint64_t{t[1]});
      bytes_.Text("\" v3=\"");
      bytes_.Number(std::uint64_t{t[2]});
      bytes_.Text("\"/>\n");
    }
    return spill_.Write(bytes_) || Fail(std::strerror(errno));
  }
  bool End() override {
    bool written = true;
    if (objectStarted_) {
      written = Write("</vertices>\n<triangles>\n") &&
                spill_.CopyOut([&](const char* data, std::size_t size) {
                  return zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) == ZIP_OK;
                }) &&
                Write(
                    "</triangles>\n</mesh>\n</object>\n</resources>\n<build>\n"
                    "<item objectid=\"1\"/>\n</build>\n</model>\n");
    } else {
      // A mesh object must hold triangles; an empty mesh is a model with nothing to build.
      written = Write("</resources>\n<build/>\n</model>\n");
    }
    written = written && Close();
    zipFile zip = zip_;
    zip_ = nullptr;
    written = zipClose(zip, nullptr) == ZIP_OK && written;
    return written || Fail("writing the 3MF package failed");
  }

 private:
  // The model, which may pass 4 GB, is deflated at the fastest level with ZIP64 sizes; the
  // two small parts are stored.
  bool Entry(const char* name, bool model) {
    zip_fileinfo info{};
    return zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                 model ? Z_DEFLATED : 0, model ? Z_BEST_SPEED : 0,
                                 model ? 1 : 0) == ZIP_OK;
  }
  bool Write(const char* text) {
    return zipWriteInFileInZip(zip_, text, static_cast<unsigned>(std::strlen(text))) == ZIP_OK;
  }
  bool Write(const TBytes& bytes) {
    return bytes.Size() == 0 ||
           zipWriteInFileInZip(zip_, bytes.Data(), static_cast<unsigned>(bytes.Size())) == ZIP_OK;
  }
  bool Close() { return zipCloseFileInZip(zip_) == ZIP_OK; }
  bool Fail(const char* reason) {
    if (Reason.empty()) Reason = reason;
    return false;
  }

  zipFile zip_ = nullptr;
  bool objectStarted_ = false;
  TBytes bytes_;
  TSpill spill_;
};

std::unique_ptr<TFileStream> MakeStream(TMeshFormat format) {
  switch (format) {
    case TMeshFormat::Ply:
      return std::make_unique<TPlyStream>();
    case TMeshFormat::Obj:
      return std::make_unique<TObjStream>();
    case TMeshFormat::Stl:
      return std::make_unique<TStlStream>();
    case TMeshFormat::ThreeMf:
      return std::make_unique<TThreeMfStream>();
  }
  return nullptr;
}

}  // namespace

bool WriteMeshStream(const std::string& path, TMeshFormat format, std::string& error,
                     const std::function<bool(TMeshStream& stream)>& produce) {
  std::exception_ptr thrown;
  const bool written =
      ReplaceFile(path, error, [&](const std::string& temporaryPath, std::string& reason) {
        const std::unique_ptr<TFileStream> stream = MakeStream(format);
        if (!stream->Begin(temporaryPath)) {
          reason = stream->Reason;
          return false;
        }
        bool produced = false;
        try {
          produced = produce(*stream);
        } catch (...) {
          thrown = std::current_exception();
          reason = "the mesh was not finished";
          return false;
        }
        if (!produced) {
          reason = stream->Reason.empty() ? "the mesh was not finished" : stream->Reason;
          return false;
        }
        if (!stream->End()) {
          reason = stream->Reason;
          return false;
        }
        return true;
      });
  if (thrown) std::rethrow_exception(thrown);
  return written;
}

}  // namespace tsurf
