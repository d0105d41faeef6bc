// The real program in a real X server: start tsurf under Xvfb, click "Start" and drag in
// the picture with xdotool, capture the view window with xwd and compare it pixel for pixel
// with tsurf-render's picture at the inputs the panel's fields then hold.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <optional>

#include "run/ViewChange.h"

namespace tsurf {
namespace {

constexpr int WaitMilliseconds = 20000;

struct TCommandResult {
  bool Finished = false;
  int ExitCode = -1;
  QByteArray Output;
  QByteArray Errors;
};

TCommandResult RunCommand(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment,
                          int milliseconds = WaitMilliseconds) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  TCommandResult result;
  result.Finished = process.waitForFinished(milliseconds);
  if (!result.Finished) process.kill();
  result.ExitCode = process.exitCode();
  result.Output = process.readAllStandardOutput();
  result.Errors = process.readAllStandardError();
  return result;
}

quint32 BigEndian32(const QByteArray& bytes, int offset) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
  return (quint32{data[0]} << 24) | (quint32{data[1]} << 16) | (quint32{data[2]} << 8) |
         quint32{data[3]};
}

// A window dump of xwd (a TrueColor ZPixmap of 8 bits per channel) as an image; null when
// the dump has another form. The header is big-endian; the pixels follow its byte order.
// Pixels are 3 or 4 bytes; lines may be padded beyond them.
QImage ReadWindowDump(const QByteArray& dump, QString& problem) {
  constexpr int HeaderWords = 25;
  if (dump.size() < HeaderWords * 4) {
    problem = "the dump is shorter than its header";
    return {};
  }
  quint32 header[HeaderWords];
  for (int word = 0; word < HeaderWords; ++word) header[word] = BigEndian32(dump, word * 4);
  const quint32 headerSize = header[0], format = header[2], width = header[4], height = header[5],
                byteOrder = header[7], bitsPerPixel = header[11], bytesPerLine = header[12],
                redMask = header[14], greenMask = header[15], blueMask = header[16],
                colorCount = header[19];
  constexpr quint32 ZPixmap = 2;
  const quint32 bytesPerPixel = bitsPerPixel / 8;
  if (header[1] != 7 || format != ZPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
      bytesPerLine < width * bytesPerPixel || redMask != 0xff0000 || greenMask != 0xff00 ||
      blueMask != 0xff) {
    problem = "the dump is not a TrueColor picture of 8 bits per channel";
    return {};
  }
  const qint64 pixelsAt = qint64{headerSize} + qint64{colorCount} * 12;
  if (dump.size() < pixelsAt + qint64{bytesPerLine} * height) {
    problem = "the dump is shorter than its pixels";
    return {};
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  const auto* pixels = reinterpret_cast<const unsigned char*>(dump.constData()) + pixelsAt;
  for (quint32 row = 0; row < height; ++row) {
    const unsigned char* source = pixels + qint64{bytesPerLine} * row;
    for (quint32 column = 0; column < width; ++column, source += bytesPerPixel) {
      // Least significant byte first: blue, green, red; else the value's bytes reversed.
      const unsigned char* value = byteOrder == 0 ? source : source + bytesPerPixel - 3;
      const quint32 rgb =
          byteOrder == 0 ? quint32{value[0]} | (quint32{value[1]} << 8) | (quint32{value[2]} << 16)
                         : quint32{value[2]} | (quint32{value[1]} << 8) | (quint32{value[0]} << 16);
      image.setPixel(static_cast<int>(column), static_cast<int>(row), 0xff000000u | rgb);
    }
  }
  return image;
}

// Pixels that differ, where the first one is, and the window's row the picture was
// compared at.
struct TDifference {
  int Count = 0;
  QPoint First;
  int Top = 0;
};

TDifference Compare(const QImage& shown, const QImage& expected, int top) {
  TDifference difference{0, {}, top};
  for (int row = 0; row < expected.height(); ++row) {
    for (int column = 0; column < expected.width(); ++column) {
      if (shown.pixel(column, top + row) != expected.pixel(column, row)) {
        if (difference.Count++ == 0) difference.First = {column, row};
      }
    }
  }
  return difference;
}

// The picture lies between the view window's menu bar and its status line, whose heights
// depend on the fonts: the best of every row the picture could start at.
TDifference ComparePictureArea(const QImage& shown, const QImage& expected) {
  TDifference best{expected.width() * expected.height(), {}};
  for (int top = 0; top + expected.height() <= shown.height() && best.Count != 0; ++top) {
    const TDifference difference = Compare(shown, expected, top);
    if (difference.Count < best.Count) best = difference;
  }
  return best;
}

class TRunningProcess {
 public:
  ~TRunningProcess() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished(3000);
    }
  }
  QProcess process;
};

// An X server of the test's own, and tsurf started in it with settings of its own.
class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
      GTEST_SKIP() << "Xvfb is not installed; the README's test command installs it";
    xdotool = QStandardPaths::findExecutable("xdotool");
    xwd = QStandardPaths::findExecutable("xwd");
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is not installed (Debian package xdotool)";
    ASSERT_FALSE(xwd.isEmpty()) << "xwd is not installed (Debian package x11-apps)";
    ASSERT_TRUE(directory.isValid());

    // Xvfb picks a free display itself and names it on its standard output.
    server.process.start(xvfb,
                         {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QByteArray displayNumber;
    clock.start();
    while (!displayNumber.contains('\n') && clock.elapsed() < WaitMilliseconds &&
           server.process.state() != QProcess::NotRunning) {
      server.process.waitForReadyRead(200);
      displayNumber += server.process.readAllStandardOutput();
    }
    ASSERT_TRUE(displayNumber.contains('\n'))
        << "Xvfb did not start: " << server.process.readAllStandardError().toStdString();
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ":" + QString::fromLatin1(displayNumber.trimmed()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // The program's settings (recent scenes, formulas) go to the test's folder, not the user's.
    environment.insert("XDG_CONFIG_HOME", directory.filePath("config"));
  }

  // tsurf-render's picture of arguments, written to name in the test's folder.
  QImage RenderPicture(QStringList arguments, const QString& name) {
    const QString path = directory.filePath(name);
    arguments << "-o" << path;
    const TCommandResult render =
        RunCommand(TSURF_RENDER_EXE, arguments, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(render.Finished && render.ExitCode == 0) << render.Errors.toStdString();
    return QImage(path);
  }

  void StartProgram(const QStringList& arguments) {
    program.process.setProcessEnvironment(environment);
    program.process.start(TSURF_EXE, arguments);
    ASSERT_TRUE(program.process.waitForStarted(WaitMilliseconds));
  }

  QString FindWindow(const QString& title) {
    const TCommandResult found =
        RunCommand(xdotool, {"search", "--sync", "--onlyvisible", "--name", title}, environment);
    return found.Finished && found.ExitCode == 0
               ? QString::fromLatin1(found.Output).split('\n').first()
               : QString();
  }
  QString FindViewWindow() { return FindWindow("^f\\(x,y,z\\)=0  Transparent Surface$"); }

  // The picture reaches the screen at the end of the run; look until it is there. Gives the
  // window's row at which the picture's top row was found.
  int ExpectShown(const QString& view, const QImage& picture, const char* what) {
    QImage shown;
    QString problem;
    TDifference difference{picture.width() * picture.height(), {}};
    const QImage wanted = picture.convertToFormat(QImage::Format_RGB32);
    clock.restart();
    while (difference.Count != 0 && clock.elapsed() < WaitMilliseconds) {
      QThread::msleep(200);
      const TCommandResult dump = RunCommand(xwd, {"-silent", "-id", view}, environment);
      EXPECT_EQ(dump.ExitCode, 0) << dump.Errors.toStdString();
      shown = ReadWindowDump(dump.Output, problem);
      EXPECT_FALSE(shown.isNull()) << problem.toStdString();
      EXPECT_EQ(shown.width(), picture.width());
      if (dump.ExitCode != 0 || shown.width() != picture.width()) return 0;
      difference = ComparePictureArea(shown, wanted);
    }
    if (difference.Count != 0) {
      directory.setAutoRemove(false);
      shown.save(directory.filePath(QString::fromLatin1(what) + "-shown.png"));
      picture.save(directory.filePath(QString::fromLatin1(what) + "-expected.png"));
      ADD_FAILURE() << what << ": " << difference.Count << " pixels differ, the first at ("
                    << difference.First.x() << ", " << difference.First.y()
                    << "); both pictures are in " << directory.path().toStdString();
    }
    return difference.Top;
  }

  // What the view window shows now; null when it could not be read.
  QImage Capture(const QString& view) {
    const TCommandResult dump = RunCommand(xwd, {"-silent", "-id", view}, environment);
    QString problem;
    const QImage shown = dump.ExitCode == 0 ? ReadWindowDump(dump.Output, problem) : QImage();
    EXPECT_FALSE(shown.isNull()) << problem.toStdString() << dump.Errors.toStdString();
    return shown;
  }

  // Looks at the view window as often as it can until its picture area, its top row at
  // window row top, shows a picture that holds; false when none did in time.
  bool WaitForShown(const QString& view, int top, const std::function<bool(const QImage&)>& holds) {
    clock.restart();
    while (clock.elapsed() < WaitMilliseconds) {
      const QImage shown = Capture(view);
      if (shown.isNull()) return false;
      if (holds(shown.copy(0, top, shown.width(), shown.height() - top))) return true;
      QThread::msleep(20);
    }
    return false;
  }

  QString xvfb, xdotool, xwd;
  QTemporaryDir directory;
  QElapsedTimer clock;
  QProcessEnvironment environment;
  TRunningProcess server;
  TRunningProcess program;
};

TEST_F(DesktopProgramTest, StartAndADragShowThePicturesTsurfRenderWrites) {
  const QImage expected = RenderPicture({}, "expected.png");
  ASSERT_EQ(expected.size(), QSize(500, 500));
  StartProgram({});
  const QString panel = FindWindow("^Control Panel$");
  const QString view = FindViewWindow();
  ASSERT_FALSE(panel.isEmpty()) << "no control panel: "
                                << program.process.readAllStandardError().toStdString();
  ASSERT_FALSE(view.isEmpty()) << "no view window";

  // Without a window manager the windows sit exactly where the program put them.
  const auto geometry = [&](const QString& window) {
    return QString::fromLatin1(
        RunCommand(xdotool, {"getwindowgeometry", "--shell", window}, environment).Output);
  };
  EXPECT_TRUE(geometry(panel).contains("X=0\nY=0\nWIDTH=438\nHEIGHT=515"))
      << geometry(panel).toStdString();
  EXPECT_TRUE(geometry(view).contains("X=435\nY=0\nWIDTH=500\n")) << geometry(view).toStdString();

  // The panel overlaps the view window by 3 pixels; with the view on top the whole picture
  // is on the screen, where the capture reads it.
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);

  // The middle of "Start" (left 268, top 7, 77 x 26 in the panel).
  const TCommandResult click =
      RunCommand(xdotool, {"mousemove", "--window", panel, "306", "20", "click", "1"}, environment);
  ASSERT_EQ(click.ExitCode, 0) << click.Errors.toStdString();
  ExpectShown(view, expected, "start");

  // A left drag 40 pixels right and 20 up in the picture, in two moves: the horizontal
  // angle becomes 30 - 20, the vertical one 30 - 10, and the picture is tsurf-render's at
  // those fields.
  const TCommandResult drag = RunCommand(
      xdotool,
      {"mousemove", "--window", view, "250", "300", "mousedown", "1", "mousemove_relative", "--",
       "20", "-10", "mousemove_relative", "--", "20", "-10", "mouseup", "1"},
      environment);
  ASSERT_EQ(drag.ExitCode, 0) << drag.Errors.toStdString();
  ExpectShown(view, RenderPicture({"--alfa", "10", "--beta", "20"}, "dragged.png"), "dragged");
  EXPECT_EQ(program.process.state(), QProcess::Running) << "tsurf ended during the run";
}

// The first view is the design values' surface, drawn without a click; a wheel notch then
// zooms about the point under the pointer, and the picture is tsurf-render's at the window
// the fields show.
TEST_F(DesktopProgramTest, TheFirstViewIsASurfaceAndTheWheelZoomsAtThePointer) {
  const QImage expected = RenderPicture({}, "expected.png");
  ASSERT_EQ(expected.size(), QSize(500, 500));
  StartProgram({});
  const QString view = FindViewWindow();
  ASSERT_FALSE(view.isEmpty()) << "no view window: "
                               << program.process.readAllStandardError().toStdString();
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  const int top = ExpectShown(view, expected, "start-up");
  ASSERT_FALSE(HasFailure());

  // One notch up (button 4) with the pointer at (120, 380) of the picture, below the menu.
  const int pointerX = 120, pointerY = 380;
  const std::optional<TScaleWindowTexts> zoomed =
      ZoomScaleWindowAt("-4", "4", "-4", "4", 1, pointerX, pointerY, 500, 500);
  ASSERT_TRUE(zoomed);
  const TCommandResult wheel = RunCommand(xdotool,
                                          {"mousemove", "--window", view, QString::number(pointerX),
                                           QString::number(top + pointerY), "click", "4"},
                                          environment);
  ASSERT_EQ(wheel.ExitCode, 0) << wheel.Errors.toStdString();
  ExpectShown(view,
              RenderPicture({"--window-x1", QString::fromStdString(zoomed->X1), "--window-x2",
                             QString::fromStdString(zoomed->X2), "--window-y1",
                             QString::fromStdString(zoomed->Y1)},
                            "zoomed.png"),
              "zoomed");
  EXPECT_EQ(program.process.state(), QProcess::Running) << "tsurf ended during the run";
}

// `tsurf FILE` opens the scene and draws it without a click: the picture tsurf-render draws
// from the same file.
TEST_F(DesktopProgramTest, ASceneNamedAtStartIsDrawn) {
  const QString scene = directory.filePath("start.tsurf.json");
  const QImage expected =
      RenderPicture({"--formula", "x^2-y^2/2-2*z", "--nodes", "30", "--alfa", "-120", "--axes",
                     "--color", "200,100,50", "--save-scene", scene},
                    "scene.png");
  ASSERT_EQ(expected.size(), QSize(500, 500));
  StartProgram({scene});
  const QString view = FindViewWindow();
  ASSERT_FALSE(view.isEmpty()) << "no view window: "
                               << program.process.readAllStandardError().toStdString();
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  ExpectShown(view, expected, "scene");
}

// A note longer than the window is wide leaves the window as it is; a resize by the window
// system keeps the picture's centre, and tsurf-render draws the resized picture from the
// fields it then shows.
TEST_F(DesktopProgramTest, ALongNoteKeepsTheWindowsSizeAndAResizeKeepsTheCentre) {
  const QString scene = directory.filePath("note.tsurf.json");
  const QImage expected =
      RenderPicture({"--formula", "x^2-y^2/2-2z", "--axes", "--save-scene", scene}, "note.png");
  ASSERT_EQ(expected.size(), QSize(500, 500));
  StartProgram({scene});
  const QString view = FindViewWindow();
  ASSERT_FALSE(view.isEmpty()) << "no view window: "
                               << program.process.readAllStandardError().toStdString();
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  ExpectShown(view, expected, "note");
  const auto geometry = [&] {
    return QString::fromLatin1(
        RunCommand(xdotool, {"getwindowgeometry", "--shell", view}, environment).Output);
  };
  const QString shown = geometry();
  ASSERT_TRUE(shown.contains("WIDTH=500\n")) << shown.toStdString();
  // The menu bar and the status line take the height beyond the picture's 500 pixels.
  const int height = shown.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
  ASSERT_GT(height, 500);
  ASSERT_EQ(
      RunCommand(xdotool, {"windowsize", view, "500", QString::number(height - 100)}, environment)
          .ExitCode,
      0);
  // 500 x 400: x stays -4..4, y1 = 0 - 8 x 400 / 500 / 2.
  ExpectShown(
      view,
      RenderPicture({"--scene", scene, "--size", "500x400", "--window-y1", "-3.2"}, "resized.png"),
      "resized");
  EXPECT_TRUE(geometry().contains("WIDTH=500\n")) << geometry().toStdString();
}

// Export Mesh... from the view window's File menu by its keys, the dialog answered by typing
// into it: a fine mesh is written, the file tsurf-render writes for the same options.
TEST_F(DesktopProgramTest, ExportMeshByTheKeysWritesTheFineMeshTsurfRenderWrites) {
  const QImage expected = RenderPicture({}, "expected.png");
  StartProgram({});
  const QString view = FindViewWindow();
  ASSERT_FALSE(view.isEmpty()) << "no view window: "
                               << program.process.readAllStandardError().toStdString();
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  // Export Mesh is on once the first run has finished.
  ExpectShown(view, expected, "start-up");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(RunCommand(xdotool, {"windowfocus", "--sync", view}, environment).ExitCode, 0);
  ASSERT_EQ(RunCommand(xdotool, {"key", "alt+f", "m"}, environment).ExitCode, 0);
  const QString dialog = FindWindow("^Export Mesh$");
  ASSERT_FALSE(dialog.isEmpty()) << "no Export Mesh dialog";
  // The file's name has the focus; five fields on (Browse, type, closure, scale) lies the
  // resolution.
  const QString path = directory.filePath("fine.ply");
  // "type" takes every word after it as its text: one command each.
  for (const QStringList& keys :
       {QStringList{"windowfocus", "--sync", dialog, "key", "ctrl+a"}, QStringList{"type", path},
        QStringList{"key", "Tab", "Tab", "Tab", "Tab", "Tab"}, QStringList{"type", "40"}}) {
    const TCommandResult typed = RunCommand(xdotool, keys, environment);
    ASSERT_EQ(typed.ExitCode, 0) << typed.Errors.toStdString();
  }
  ASSERT_EQ(RunCommand(xdotool, {"key", "Return"}, environment).ExitCode, 0);
  clock.restart();
  while (!QFile::exists(path) && clock.elapsed() < WaitMilliseconds) QThread::msleep(100);
  ASSERT_TRUE(QFile::exists(path)) << "no mesh written";
  const QString wanted = directory.filePath("expected.ply");
  const TCommandResult render =
      RunCommand(TSURF_RENDER_EXE, {"--mesh-resolution", "40", "--mesh", wanted},
                 QProcessEnvironment::systemEnvironment());
  ASSERT_EQ(render.ExitCode, 0) << render.Errors.toStdString();
  QFile shown(path), written(wanted);
  ASSERT_TRUE(shown.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly));
  EXPECT_EQ(shown.readAll(), written.readAll());
  EXPECT_EQ(program.process.state(), QProcess::Running) << "tsurf ended during the export";
}

// With View > Fine Surface, the fine picture follows in the real program: turned on, it
// is refined over the mesh picture, and Esc during the refinement brings the mesh picture
// back; after a drag, Esc that closes the formula drop-down leaves the refinement going,
// and the fine picture of the turned view, tsurf-render's, replaces the mesh picture.
TEST_F(DesktopProgramTest, TheFinePictureIsRefinedAfterADragAndEscStopsItUnlessItClosesAPopup) {
  const QString scene = directory.filePath("fine.tsurf.json");
  // Half transparent, the fine picture takes long enough to be caught while refined.
  const QImage mesh =
      RenderPicture({"--formula", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
                     "--transparency", "50", "--save-scene", scene},
                    "mesh.png")
          .convertToFormat(QImage::Format_RGB32);
  const QImage turnedMesh =
      RenderPicture({"--scene", scene, "--alfa", "10", "--beta", "20"}, "turned-mesh.png")
          .convertToFormat(QImage::Format_RGB32);
  const QImage turnedFine = RenderPicture(
      {"--scene", scene, "--alfa", "10", "--beta", "20", "--look", "fine"}, "turned-fine.png");
  StartProgram({scene});
  const QString panel = FindWindow("^Control Panel$");
  const QString view = FindViewWindow();
  ASSERT_FALSE(view.isEmpty()) << "no view window: "
                               << program.process.readAllStandardError().toStdString();
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  const int top = ExpectShown(view, mesh, "mesh");
  ASSERT_FALSE(HasFailure());
  const auto shows = [](const QImage& picture) {
    return [picture](const QImage& shown) { return Compare(shown, picture, 0).Count == 0; };
  };
  const auto refining = [](const QImage& before) {
    return [before](const QImage& shown) { return Compare(shown, before, 0).Count != 0; };
  };

  // View > Fine Surface from the keyboard. Without a window manager the window has the
  // keyboard once it is given the focus.
  ASSERT_EQ(RunCommand(xdotool, {"windowfocus", "--sync", view, "key", "alt+v", "f"}, environment)
                .ExitCode,
            0);
  ASSERT_TRUE(WaitForShown(view, top, refining(mesh))) << "no fine picture was shown";
  ASSERT_EQ(RunCommand(xdotool, {"key", "Escape"}, environment).ExitCode, 0);
  ExpectShown(view, mesh, "stopped");
  QThread::msleep(500);
  ExpectShown(view, mesh, "still stopped");

  // The drag of the first test: 40 pixels right and 20 up.
  ASSERT_EQ(RunCommand(xdotool,
                       {"mousemove", "--window", view, "250", "300", "mousedown", "1",
                        "mousemove_relative", "--", "20", "-10", "mousemove_relative", "--", "20",
                        "-10", "mouseup", "1"},
                       environment)
                .ExitCode,
            0);
  ASSERT_TRUE(WaitForShown(view, top, shows(turnedMesh))) << "no mesh picture after the drag";
  ASSERT_TRUE(WaitForShown(view, top, refining(turnedMesh))) << "no refinement after the drag";
  // The arrow of the formula's drop-down (20, 20, 189 x 24 in the panel), then Esc.
  ASSERT_EQ(
      RunCommand(xdotool, {"mousemove", "--window", panel, "199", "32", "click", "1"}, environment)
          .ExitCode,
      0);
  QThread::msleep(200);
  ASSERT_EQ(RunCommand(xdotool, {"key", "Escape"}, environment).ExitCode, 0);
  ASSERT_EQ(RunCommand(xdotool, {"windowraise", view}, environment).ExitCode, 0);
  ExpectShown(view, turnedFine, "fine");
  EXPECT_EQ(program.process.state(), QProcess::Running) << "tsurf ended during the run";
}

}  // namespace
}  // namespace tsurf
