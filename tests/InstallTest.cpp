// What `cmake --install` puts where, checked in a scratch DESTDIR, and the Debian package's
// contents and dependencies: the programs, the desktop entry as desktop-file-validate reads
// it, the icons at their sizes, manual pages that groff reads without a warning and that
// name every option of the table --help is written from, and the README.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "RenderCommand.h"
#include "cli/RenderOptions.h"

namespace tsurf {
namespace {

using testing::Quote;
using testing::ReadFile;
using testing::TCommandResult;
namespace fs = std::filesystem;

// Every file an installation holds, under the prefix /usr.
std::set<std::string> InstalledFiles() {
  std::set<std::string> files = {
      "bin/tsurf-render",
      "share/man/man1/tsurf.1",
      "share/man/man1/tsurf-render.1",
      "share/doc/tsurf/README.md",
  };
  if (TSURF_DESKTOP) {
    files.insert({"bin/tsurf", "share/applications/tsurf.desktop",
                  "share/icons/hicolor/48x48/apps/tsurf.png",
                  "share/icons/hicolor/256x256/apps/tsurf.png",
                  "share/icons/hicolor/scalable/apps/tsurf.svg", "share/mime/packages/tsurf.xml"});
  }
  return files;
}

// A PNG's width and height from its header.
std::pair<int, int> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  const auto word = [&](std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(bytes[i]);
    return value;
  };
  return {word(16), word(20)};
}

// Runs of blanks and line ends as one blank, so that a text can be found however it wraps.
std::string Squeezed(const std::string& text) {
  std::string squeezed;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (squeezed.empty() || squeezed.back() == ' ')) continue;
    squeezed += blank ? ' ' : c;
  }
  return squeezed;
}

class InstallTest : public testing::TRenderCommandTest {
 protected:
  TCommandResult Shell(const std::string& command) {
    const fs::path out = File("stdout"), err = File("stderr");
    const int status =
        std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }
};

TEST_F(InstallTest, TheInstallTreeHoldsEveryFileInWorkingOrder) {
  const fs::path root = File("root");
  const TCommandResult install = Shell("DESTDIR=" + Quote(root.string()) + " cmake --install " +
                                       Quote(TSURF_BUILD_DIR) + " --prefix /usr");
  ASSERT_EQ(install.Status, 0) << install.Out << install.Err;
  const fs::path usr = root / "usr";
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(usr)) {
    if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), usr).string());
  }
  EXPECT_EQ(found, InstalledFiles());

  // Both programs name the project's version, from the one place the build keeps it.
  const TCommandResult version = Shell(Quote((usr / "bin/tsurf-render").string()) + " --version");
  EXPECT_EQ(version.Status, 0) << version.Err;
  EXPECT_EQ(version.Out, "tsurf-render " TSURF_VERSION "\n");
  if (TSURF_DESKTOP) {
    const TCommandResult desktop = Shell(Quote((usr / "bin/tsurf").string()) + " --version");
    EXPECT_EQ(desktop.Status, 0) << desktop.Err;
    EXPECT_EQ(desktop.Out, "tsurf " TSURF_VERSION "\n");
    EXPECT_NE(fs::status(usr / "bin/tsurf").permissions() & fs::perms::owner_exec, fs::perms::none);
    const fs::path entry = usr / "share/applications/tsurf.desktop";
    const TCommandResult valid = Shell("desktop-file-validate " + Quote(entry.string()));
    EXPECT_EQ(valid.Status, 0) << valid.Out << valid.Err;
    EXPECT_EQ(valid.Out + valid.Err, "");  // not even a hint
    EXPECT_NE(ReadFile(entry).find("\nExec=tsurf %f\n"), std::string::npos);
    for (const int size : {48, 256}) {
      const std::string icon = "share/icons/hicolor/" + std::to_string(size) + "x" +
                               std::to_string(size) + "/apps/tsurf.png";
      EXPECT_EQ(PngSize(ReadFile(usr / icon)), std::make_pair(size, size)) << icon;
    }
  }

  // The pages as man shows them, lines long enough that no name is hyphenated.
  const auto page = [&](const char* name) {
    const fs::path path = usr / "share/man/man1" / name;
    const TCommandResult shown =
        Shell("groff -man -Tascii -ww -rLL=400n -P-c -P-b -P-u -P-o " + Quote(path.string()));
    EXPECT_EQ(shown.Status, 0) << name;
    EXPECT_EQ(shown.Err, "") << name << ": groff warns";
    return Squeezed(shown.Out);
  };
  const std::string renderPage = page("tsurf-render.1");
  const std::string desktopPage = page("tsurf.1");
  EXPECT_NE(renderPage.find("TSURF-RENDER(1)"), std::string::npos);
  EXPECT_NE(renderPage.find(Squeezed(RenderExitStatus)), std::string::npos);
  for (const TOptionHelp& option : RenderOptionHelp()) {
    SCOPED_TRACE(option.Names);
    const std::string entry = option.Names + (option.Value.empty() ? "" : " " + option.Value);
    EXPECT_NE(renderPage.find(" " + entry + " " + Squeezed(option.Meaning)), std::string::npos);
    if (option.Panel.empty()) continue;
    EXPECT_NE(desktopPage.find(Squeezed(option.Panel) + " (" + option.Names + ") " +
                               Squeezed(option.Meaning)),
              std::string::npos);
  }
}

TEST_F(InstallTest, TheDebianPackageHoldsTheInstallTreeAndItsLibraries) {
  // gzip rather than xz, and a bound on the time, so that the suite stays quick.
  const TCommandResult packed = Shell(
      "timeout 240 cpack --config " + Quote(std::string(TSURF_BUILD_DIR) + "/CPackConfig.cmake") +
      " -B " + Quote(File("package").string()) + " -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip");
  ASSERT_EQ(packed.Status, 0) << packed.Out << packed.Err;
  fs::path package;
  for (const auto& entry : fs::directory_iterator(File("package"))) {
    if (entry.path().extension() == ".deb") package = entry.path();
  }
  ASSERT_FALSE(package.empty()) << packed.Out;
  EXPECT_TRUE(package.filename().string().starts_with("tsurf_0.1.0_")) << package;

  const TCommandResult contents = Shell("dpkg-deb -c " + Quote(package.string()));
  ASSERT_EQ(contents.Status, 0) << contents.Err;
  std::set<std::string> files;
  std::istringstream lines(contents.Out);
  for (std::string line; std::getline(lines, line);) {
    // "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/tsurf": files only, not folders.
    const auto at = line.find(" ./usr/");
    if (line.starts_with("-") && at != std::string::npos) files.insert(line.substr(at + 7));
  }
  EXPECT_EQ(files, InstalledFiles());

  const TCommandResult fields =
      Shell("dpkg-deb -f " + Quote(package.string()) + " Package Depends");
  ASSERT_EQ(fields.Status, 0) << fields.Err;
  EXPECT_TRUE(fields.Out.starts_with("Package: tsurf\n")) << fields.Out;
  for (const char* library : {"libc6", "libpng16-16", "lib3mf1"}) {
    EXPECT_NE(fields.Out.find(library), std::string::npos) << library << " in " << fields.Out;
  }
  if (TSURF_DESKTOP) {
    EXPECT_NE(fields.Out.find("libqt6widgets6"), std::string::npos) << fields.Out;
  }
}

}  // namespace
}  // namespace tsurf
