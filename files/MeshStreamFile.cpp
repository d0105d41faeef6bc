#include "files/MeshStreamFile.h"

#include <minizip/zip.h>  // zipOpen64, zipOpenNewFileInZip64, zipWriteInFileInZip, zipClose

#include <algorithm>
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

// A block's bytes gather here and go out in one call: a call per value made writing a
// large mesh several times slower. Values are written in place, in room made for the whole
// block at once: appending them one by one through the vector cost as much as formatting
// them.
class TBytes {
 public:
  void Clear() { size_ = 0; }
  // At least count bytes to write at the end; Keep then says where the writing ended.
  char* Room(std::size_t count) {
    if (bytes_.size() - size_ < count) bytes_.resize(std::max(2 * bytes_.size(), size_ + count));
    return bytes_.data() + size_;
  }
  void Keep(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.data()); }
  const char* Data() const { return bytes_.data(); }
  std::size_t Size() const { return size_; }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// The most a number below takes, and a little more (a float's shortest text is at most 15
// characters, "-1.17549435e-38"; an unsigned 64-bit number 20).
constexpr std::size_t NumberRoom = 24;

// Text at at, without its terminating zero; returns where it ends.
template <std::size_t Size>
char* PutText(char* at, const char (&text)[Size]) {
  std::memcpy(at, text, Size - 1);
  return at + Size - 1;
}
// The shortest decimal text that reads back as the same single-precision number.
char* PutNumber(char* at, float value) { return std::to_chars(at, at + NumberRoom, value).ptr; }
char* PutNumber(char* at, std::uint64_t value) {
  return std::to_chars(at, at + NumberRoom, value).ptr;
}

// Writes items 0..count-1, each by put(item, at), which writes at most itemBytes at at and
// returns where it ended, and hands bytes to out a block of 256 kB at a time: a piece whole
// (4 MB of STL at R = 1000) left the cache before the file took it, and the formatting
// and the file's copy both paid (gyroid R = 200, STL, with the values written in place:
// 88 -> 47 ms of processor time).
template <typename TPut, typename TOut>
bool PutBlocks(TBytes& bytes, std::size_t count, std::size_t itemBytes, TPut&& put, TOut&& out) {
  constexpr std::size_t BlockBytes = std::size_t{1} << 18;
  const std::size_t perBlock = std::max<std::size_t>(1, BlockBytes / itemBytes);
  for (std::size_t first = 0; first < count; first += perBlock) {
    const std::size_t last = std::min(count, first + perBlock);
    bytes.Clear();
    char* at = bytes.Room((last - first) * itemBytes);
    for (std::size_t item = first; item < last; ++item) at = put(item, at);
    bytes.Keep(at);
    if (!out(bytes)) return false;
  }
  return true;
}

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
    constexpr std::size_t VertexBytes = 6 * sizeof(float);
    constexpr std::size_t FaceBytes = 1 + 3 * sizeof(std::uint32_t);
    const auto toFile = [&](const TBytes& bytes) { return Put(bytes); };
    const auto toSpill = [&](const TBytes& bytes) { return spill_.Write(bytes); };
    if (!PutBlocks(
            bytes_, piece.Positions.size(), VertexBytes,
            [&](std::size_t v, char* at) {
              const TVector3& p = piece.Positions[v];
              const TMeshNormal& n = piece.Normals[v];
              const float values[6] = {Single(p.x), Single(p.y), Single(p.z), n.x, n.y, n.z};
              std::memcpy(at, values, VertexBytes);
              return at + VertexBytes;
            },
            toFile) ||
        !PutBlocks(
            bytes_, piece.Triangles.size(), FaceBytes,
            [&](std::size_t t, char* at) {
              *at = 3;
              std::memcpy(at + 1, piece.Triangles[t].data(), FaceBytes - 1);
              return at + FaceBytes;
            },
            toSpill)) {
      return false;
    }
    vertices_ += piece.Positions.size();
    faces_ += piece.Triangles.size();
    return true;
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
    const auto toFile = [&](const TBytes& bytes) { return Put(bytes); };
    // "v x y z\nvn x y z\n" and "f a//a b//b c//c\n".
    return PutBlocks(
               bytes_, piece.Positions.size(), 6 * NumberRoom + 11,
               [&](std::size_t v, char* at) {
                 const TVector3& p = piece.Positions[v];
                 const TMeshNormal& n = piece.Normals[v];
                 at = PutText(at, "v ");
                 at = PutNumber(at, Single(p.x));
                 *at++ = ' ';
                 at = PutNumber(at, Single(p.y));
                 *at++ = ' ';
                 at = PutNumber(at, Single(p.z));
                 at = PutText(at, "\nvn ");
                 at = PutNumber(at, n.x);
                 *at++ = ' ';
                 at = PutNumber(at, n.y);
                 *at++ = ' ';
                 at = PutNumber(at, n.z);
                 *at++ = '\n';
                 return at;
               },
               toFile) &&
           PutBlocks(
               bytes_, piece.Triangles.size(), 3 * (2 * NumberRoom + 3) + 2,
               [&](std::size_t t, char* at) {
                 *at++ = 'f';
                 for (const std::uint32_t id : piece.Triangles[t]) {
                   *at++ = ' ';
                   // The vertex and its normal share their number: its digits once, copied.
                   char* const number = at;
                   at = PutNumber(at, std::uint64_t{id} + 1);
                   const std::size_t digits = static_cast<std::size_t>(at - number);
                   at = PutText(at, "//");
                   std::memcpy(at, number, digits);
                   at += digits;
                 }
                 *at++ = '\n';
                 return at;
               },
               toFile);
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
    latest_.resize(piece.Positions.size());
    for (std::size_t v = 0; v < piece.Positions.size(); ++v) {
      const TVector3& p = piece.Positions[v];
      latest_[v] = {Single(p.x), Single(p.y), Single(p.z)};
    }
    constexpr std::size_t FacetBytes = 50;
    const auto corner = [&](std::uint64_t id) {
      return (id >= latestFirst_ ? latest_[id - latestFirst_] : earlier_[id - earlierFirst_])
          .data();
    };
    if (!PutBlocks(
            bytes_, piece.Triangles.size(), FacetBytes,
            [&](std::size_t index, char* at) {
              const auto& t = piece.Triangles[index];
              const float* const a = corner(t[0]);
              const float* const b = corner(t[1]);
              const float* const c = corner(t[2]);
              // The normal of the corners as the file stores them, as the export mesh's STL
              // has it.
              double u[3], w[3];
              for (int m = 0; m < 3; ++m) {
                u[m] = double(b[m]) - a[m];
                w[m] = double(c[m]) - a[m];
              }
              const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                   u[0] * w[1] - u[1] * w[0]};
              const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
              float normal[3];
              for (int m = 0; m < 3; ++m)
                normal[m] = static_cast<float>(length > 0 ? n[m] / length : 0);
              std::memcpy(at, normal, 12);
              std::memcpy(at + 12, a, 12);
              std::memcpy(at + 24, b, 12);
              std::memcpy(at + 36, c, 12);
              // The facet's attribute count, 0.
              at[48] = at[49] = 0;
              return at + FacetBytes;
            },
            [&](const TBytes& bytes) { return Put(bytes); })) {
      return false;
    }
    facets_ += piece.Triangles.size();
    return true;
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
    const bool vertices = PutBlocks(
        bytes_, piece.Positions.size(), 3 * NumberRoom + 32,
        [&](std::size_t v, char* at) {
          const TVector3& p = piece.Positions[v];
          at = PutText(at, "<vertex x=\"");
          at = PutNumber(at, Single(p.x));
          at = PutText(at, "\" y=\"");
          at = PutNumber(at, Single(p.y));
          at = PutText(at, "\" z=\"");
          at = PutNumber(at, Single(p.z));
          return PutText(at, "\"/>\n");
        },
        [&](const TBytes& bytes) { return Write(bytes); });
    if (!vertices) return Fail("writing the 3MF package failed");
    return PutBlocks(
               bytes_, piece.Triangles.size(), 3 * NumberRoom + 36,
               [&](std::size_t index, char* at) {
                 const auto& t = piece.Triangles[index];
                 at = PutText(at, "<triangle v1=\"");
                 at = PutNumber(at, std::uint64_t{t[0]});
                 at = PutText(at, "\" v2=\"");
                 at = PutNumber(at, std::uint64_t{t[1]});
                 at = PutText(at, "\" v3=\"");
                 at = PutNumber(at, std::uint64_t{t[2]});
                 return PutText(at, "\"/>\n");
               },
               [&](const TBytes& bytes) { return spill_.Write(bytes); }) ||
           Fail(std::strerror(errno));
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
