// Export Mesh... of the view window, driven headless with the dialog answered by the test:
// the mesh of the surface shown, byte for byte what tsurf-render writes for its fields.

#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's reader, to read the 3MF back
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "app/AnimationActions.h"
#include "app/ControlPanel.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

// The dialog as offered but for its file, closure and scale: the run's grid, no shell, no
// size.
ui::TMeshChoice Plain(const QString& path, bool closed, double scale) {
  ui::TMeshChoice choice;
  choice.Path = path;
  choice.ClosedAtBox = closed;
  choice.MillimetresPerUnit = scale;
  return choice;
}

class MeshExportTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }
  // Draws formula on nodes a side, as the panel's Draw button does, and waits for the run.
  ::testing::AssertionResult Draw(const QString& formula, const QString& nodes) {
    panel->ComboBox1.setEditText(formula);
    panel->EditNodalPoints.setText(nodes);
    panel->Plocha();
    return WaitForRuns();
  }
  // The export's outcome once it has ended: written, and the text shown.
  std::pair<bool, QString> ExportAndWait(const ui::TMeshChoice& choice) {
    dialogs.MeshAnswer = choice;
    QSignalSpy ended(meshExport(), &TMeshExport::Ended);
    meshExport()->Action().trigger();
    if (ended.isEmpty() && !ended.wait(60000))
      return {false, QStringLiteral("the export did not end")};
    return {ended[0][0].toBool(), ended[0][1].toString()};
  }
  TMeshExport* meshExport() { return &panel->MeshExport(); }
  // Runs tsurf-render on arguments, with its picture put aside; what it said on stderr goes to
  // errors.
  ::testing::AssertionResult Render(const QStringList& arguments, QString* errors = nullptr) {
    return testing::RunTsurfRender(arguments + QStringList{"-o", directory.filePath("picture.png")},
                                   errors);
  }

  QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  QTemporaryDir directory;
};

TEST_F(MeshExportTest, TheShownSurfaceIsWrittenAsTsurfRenderWritesIt) {
  EXPECT_FALSE(meshExport()->Action().isEnabled());  // nothing drawn yet
  ASSERT_TRUE(Draw(QStringLiteral("x^2+y^2+z^2-4"), QStringLiteral("21")));
  ASSERT_TRUE(meshExport()->Action().isEnabled());
  // Fields typed after the picture was drawn do not count: the surface shown is written.
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-1"));
  QSignalSpy runs(panel.get(), &TControl_Panel::RunEnded);
  struct TCase {
    const char* Name;
    bool Closed;
    double Scale;
    QStringList Options;
  };
  const TCase cases[] = {
      {"open.ply", false, 1, {}},
      {"closed.stl", true, 2.5, {"--mesh-closed", "--mesh-scale", "2.5"}},
      {"closed.OBJ", true, 1, {"--mesh-closed"}},
  };
  for (const TCase& c : cases) {
    const QString path = directory.filePath(QString::fromLatin1(c.Name));
    const auto [written, text] = ExportAndWait(Plain(path, c.Closed, c.Scale));
    ASSERT_TRUE(written) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Mesh written to ") + path)) << text.toStdString();
    EXPECT_EQ(panel->Draw3D->StatusText(), text);
    const QString expected = directory.filePath(QStringLiteral("expected-") + c.Name);
    ASSERT_TRUE(
        Render(QStringList{"--formula", "x^2+y^2+z^2-4", "--nodes", "21", "--mesh", expected} +
               c.Options));
    EXPECT_EQ(Contents(path), Contents(expected)) << c.Name;
  }
  EXPECT_TRUE(dialogs.Messages.empty());
  // The dialog opens on the last choice; no run was started for any of it.
  EXPECT_EQ(dialogs.OfferedMeshes.back().Path, directory.filePath("closed.stl"));
  EXPECT_EQ(runs.count(), 0);
}

// After an animation of a parameter the view and the mesh are the fields' again, not the
// last frame's.
TEST_F(MeshExportTest, AfterAnimateTheFieldsSurfaceIsWritten) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-z^2-a"));
  panel->EditNodalPoints.setText(QStringLiteral("21"));
  panel->Parameters[0]->Value.setText(QStringLiteral("0.5"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  QSignalSpy ended(&panel->Animations(), &TAnimationActions::Ended);
  QString error;
  ASSERT_TRUE(panel->Animations().Play({static_cast<int>(TAnimatedInput::ParameterA),
                                        QStringLiteral("0.1"),
                                        QStringLiteral("0.9"),
                                        3,
                                        {}},
                                       error))
      << error.toStdString();
  EXPECT_FALSE(meshExport()->Action().isEnabled());  // while frames play
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 60000));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().Parameters[0], 0.5);
  ASSERT_TRUE(meshExport()->Action().isEnabled());
  const QString path = directory.filePath(QStringLiteral("fields.ply"));
  const auto [written, text] = ExportAndWait(Plain(path, false, 1));
  ASSERT_TRUE(written) << text.toStdString();
  const QString expected = directory.filePath(QStringLiteral("expected.ply"));
  ASSERT_TRUE(Render(QStringList{"--formula", "x^2+y^2-z^2-a", "--nodes", "21", "--param", "a=0.5",
                                 "--mesh", expected}));
  EXPECT_EQ(Contents(path), Contents(expected));
}

TEST_F(MeshExportTest, AFailureShowsThePathAndTheReasonAndWritesNothing) {
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const QString missing = directory.filePath(QStringLiteral("no-such-folder/mesh.ply"));
  const auto [written, text] = ExportAndWait(Plain(missing, false, 1));
  EXPECT_FALSE(written);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(missing + QStringLiteral(": ")))
      << text.toStdString();
  EXPECT_FALSE(QFile::exists(missing));
  // An earlier good file stays as it was when a later export cannot be made.
  const QString kept = directory.filePath(QStringLiteral("kept.ply"));
  ASSERT_TRUE(ExportAndWait(Plain(kept, false, 1)).first);
  const QByteArray before = Contents(kept);
  const auto [typeWritten, typeText] =
      ExportAndWait(Plain(directory.filePath("mesh.dxf"), false, 1));
  EXPECT_FALSE(typeWritten);
  EXPECT_TRUE(typeText.contains(QStringLiteral(".ply, .obj, .stl or .3mf")))
      << typeText.toStdString();
  // A refused run leaves no surface to export.
  panel->EditNodalPoints.setText(QStringLiteral("1000"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  EXPECT_FALSE(meshExport()->Action().isEnabled());
  EXPECT_EQ(Contents(kept), before);
  panel->EditNodalPoints.setText(QStringLiteral("25"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // Cancelled: nothing happens.
  dialogs.MeshAnswer.reset();
  QSignalSpy ended(meshExport(), &TMeshExport::Ended);
  const QString status = panel->Draw3D->StatusText();
  meshExport()->Action().trigger();
  EXPECT_FALSE(ended.wait(200));
  EXPECT_EQ(panel->Draw3D->StatusText(), status);
}

// A fine mesh, a shell and a size are tsurf-render's files for the same options, and the
// report shown after writing is the one tsurf-render gives.
TEST_F(MeshExportTest, FineMeshesShellsAndSizesAreWrittenAsTsurfRenderWritesThem) {
  ASSERT_TRUE(Draw(QStringLiteral("x^2+y^2+z^2-4"), QStringLiteral("31")));
  struct TCase {
    const char* Name;
    bool Closed;
    double Scale;
    const char* Resolution;
    const char* Thickness;  // millimetres
    const char* Size;
    QStringList Options;  // tsurf-render's for the same mesh
  };
  const TCase cases[] = {
      {"fine.ply", false, 1, "40", "", "", {"--mesh-resolution", "40"}},
      {"fine.stl",
       true,
       2,
       "33",
       "",
       "",
       {"--mesh-resolution", "33", "--mesh-closed", "--mesh-scale", "2"}},
      {"fine.obj", true, 1, "24", "", "", {"--mesh-resolution", "24", "--mesh-closed"}},
      {"fine.3mf", true, 1, "45", "", "", {"--mesh-resolution", "45", "--mesh-closed"}},
      // 4 mm at 10 mm a unit: 0.4 units.
      {"shell.ply", false, 10, "", "4", "", {"--mesh-thickness", "0.4", "--mesh-scale", "10"}},
      {"sized.stl", true, 1, "", "", "50", {"--mesh-closed", "--mesh-size", "50"}},
      {"fine-shell.ply",
       false,
       10,
       "45",
       "2",
       "",
       {"--mesh-resolution", "45", "--mesh-thickness", "0.2", "--mesh-scale", "10"}},
      {"fine-sized.stl",
       true,
       1,
       "30",
       "",
       "50",
       {"--mesh-resolution", "30", "--mesh-closed", "--mesh-size", "50"}},
  };
  for (const TCase& c : cases) {
    const QString path = directory.filePath(QString::fromLatin1(c.Name));
    ui::TMeshChoice choice = Plain(path, c.Closed, c.Scale);
    choice.Resolution = QString::fromLatin1(c.Resolution);
    choice.Thickness = QString::fromLatin1(c.Thickness);
    choice.Size = QString::fromLatin1(c.Size);
    dialogs.Messages.clear();
    const auto [written, text] = ExportAndWait(choice);
    ASSERT_TRUE(written) << c.Name << ": " << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Mesh written to ") + path)) << text.toStdString();
    const QString expected = directory.filePath(QStringLiteral("expected-") + c.Name);
    QString errors;
    ASSERT_TRUE(Render(
        QStringList{"--formula", "x^2+y^2+z^2-4", "--nodes", "31", "--mesh", expected} + c.Options,
        &errors));
    // 3MF's package holds a fresh identifier and the time.
    if (!path.endsWith(QStringLiteral(".3mf"))) {
      EXPECT_EQ(Contents(path), Contents(expected)) << c.Name;
    }
    // What the dialog estimated, against the file.
    QString refusal;
    const ui::TMeshEstimate estimate =
        ui::EstimateMesh(dialogs.OfferedPreviews.back(), *ui::ReadMeshChoice(choice, refusal));
    const qsizetype comma = text.indexOf(QStringLiteral(" vertices, "));
    const double triangles =
        text.mid(comma + 11, text.indexOf(QStringLiteral(" triangles")) - comma - 11).toDouble();
    EXPECT_NEAR(estimate.Triangles / triangles, 1, 0.1) << c.Name << ": " << triangles;
    EXPECT_NEAR(estimate.Bytes / static_cast<double>(QFileInfo(path).size()), 1, 0.15) << c.Name;
    // A fine mesh streams to its file unreported; a closed one says it is closed.
    const bool print = *c.Thickness || *c.Size;
    if (*c.Resolution && c.Closed && !print) {
      EXPECT_TRUE(text.endsWith(QStringLiteral(" mm^3, closed."))) << text.toStdString();
    }
    // A print (a shell or a size) shows its report in a box; every export's status line
    // carries it when the mesh was whole in memory.
    ASSERT_EQ(dialogs.Messages.size(), print ? 1u : 0u) << c.Name;
    if (print) {
      EXPECT_EQ(dialogs.Messages[0].Icon, ui::TMessageIcon::Information);
      const QString report = dialogs.Messages[0].Text;
      EXPECT_TRUE(report.startsWith(QStringLiteral("size "))) << report.toStdString();
      for (const QString& line : report.split(QLatin1Char('\n'))) {
        EXPECT_TRUE(errors.contains(line)) << line.toStdString() << " in " << errors.toStdString();
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in " << text.toStdString();
      }
    }
  }
  // A shell's millimetres are the sized object's: the thickness in units follows from the
  // size, which the estimate gives and the wall measured after writing confirms.
  const QString path = directory.filePath(QStringLiteral("sized-shell.ply"));
  ui::TMeshChoice choice = Plain(path, false, 1);
  choice.Thickness = QStringLiteral("4");
  choice.Size = QStringLiteral("60");
  // Walls of 4 mm, which the report is to warn of.
  choice.MinWall = QStringLiteral("5");
  dialogs.Messages.clear();
  ASSERT_TRUE(ExportAndWait(choice).first);
  QString refusal;
  const ui::TMeshEstimate estimate =
      ui::EstimateMesh(dialogs.OfferedPreviews.back(), *ui::ReadMeshChoice(choice, refusal));
  EXPECT_NEAR(estimate.ThicknessUnits * estimate.MillimetresPerUnit, 4, 1e-9);
  const QString expected = directory.filePath(QStringLiteral("expected-sized-shell.ply"));
  QString errors;
  ASSERT_TRUE(Render(QStringList{"--formula", "x^2+y^2+z^2-4", "--nodes", "31", "--mesh", expected,
                                 "--mesh-size", "60", "--min-wall", "5", "--mesh-thickness",
                                 QString::number(estimate.ThicknessUnits, 'g', 17)},
                     &errors));
  EXPECT_EQ(Contents(path), Contents(expected));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  const QString report = dialogs.Messages[0].Text;
  EXPECT_TRUE(report.startsWith(QStringLiteral("size 60 x 60 x 60 mm"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("\nwarning: "))) << report.toStdString();
  for (const QString& line : report.split(QLatin1Char('\n'))) {
    EXPECT_TRUE(errors.contains(line)) << line.toStdString() << " in " << errors.toStdString();
  }
}

// A tolerance writes tsurf-render's simplified file for the same options; the estimate is of
// the mesh before simplification, and the job's line on it follows the counts (and, for a
// print, the report in its box).
TEST_F(MeshExportTest, ASimplifiedMeshIsTsurfRendersFile) {
  ASSERT_TRUE(Draw(QStringLiteral("x^2+y^2+z^2-4"), QStringLiteral("21")));
  struct TCase {
    const char* Name;
    bool Closed;
    double Scale;
    const char* Resolution;
    const char* Size;
    const char* Tolerance;
    QStringList Options;  // tsurf-render's beside --mesh-tolerance
  };
  const TCase cases[] = {
      {"simple.ply", false, 1, "", "", "0.05", {}},
      {"simple-fine.stl",
       true,
       2,
       "24",
       "",
       "0.02",
       {"--mesh-resolution", "24", "--mesh-closed", "--mesh-scale", "2"}},
      {"simple-sized.stl", true, 1, "", "50", "0.05", {"--mesh-closed", "--mesh-size", "50"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = directory.filePath(QString::fromLatin1(c.Name));
    ui::TMeshChoice choice = Plain(path, c.Closed, c.Scale);
    choice.Resolution = QString::fromLatin1(c.Resolution);
    choice.Size = QString::fromLatin1(c.Size);
    choice.Tolerance = QString::fromLatin1(c.Tolerance);
    dialogs.Messages.clear();
    const auto [written, text] = ExportAndWait(choice);
    ASSERT_TRUE(written) << text.toStdString();
    const QString expected = directory.filePath(QStringLiteral("expected-") + c.Name);
    QString errors;
    ASSERT_TRUE(Render(QStringList{"--formula", "x^2+y^2+z^2-4", "--nodes", "21", "--mesh",
                                   expected, "--mesh-tolerance", c.Tolerance} +
                           c.Options,
                       &errors));
    EXPECT_EQ(Contents(path), Contents(expected));
    // tsurf-render's line, without its path, is the status line's sentence after the counts.
    const qsizetype from = errors.indexOf(QStringLiteral("simplified within "));
    ASSERT_GE(from, 0) << errors.toStdString();
    const QString line = errors.mid(from, errors.indexOf(QLatin1Char('\n'), from) - from);
    EXPECT_TRUE(text.contains(QStringLiteral(" triangles. S") + line.mid(1) + QLatin1Char('.')))
        << text.toStdString() << " beside " << line.toStdString();
    QString refusal;
    const std::optional<ui::TMeshOrder> order = ui::ReadMeshChoice(choice, refusal);
    ASSERT_TRUE(order) << refusal.toStdString();
    const ui::TMeshEstimate estimate = ui::EstimateMesh(dialogs.OfferedPreviews.back(), *order);
    EXPECT_TRUE(ui::EstimateText(estimate, *order)
                    .contains(QStringLiteral("before it is simplified within ") + c.Tolerance));
    // On the run's grid the estimate is exactly the count the simplification started from.
    if (!*c.Resolution) {
      EXPECT_TRUE(line.contains(QStringLiteral(" of %1 triangles kept").arg(estimate.Triangles)))
          << line.toStdString();
    }
    ASSERT_EQ(dialogs.Messages.size(), *c.Size ? 1u : 0u);
    if (*c.Size) {
      EXPECT_TRUE(dialogs.Messages[0].Text.endsWith(QLatin1Char('\n') + line))
          << dialogs.Messages[0].Text.toStdString();
    }
  }
}

// Stop while a fine mesh is written: no file, the earlier one as it was, nothing left
// beside it, and the panel free again; meanwhile the status line shows how far it came.
TEST_F(MeshExportTest, StopLeavesNoFileAndKeepsTheEarlierOne) {
  ASSERT_TRUE(
      Draw(QStringLiteral("sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)"), QStringLiteral("25")));
  const QString path = directory.filePath(QStringLiteral("gyroid.stl"));
  ASSERT_TRUE(ExportAndWait(Plain(path, false, 1)).first);
  const QByteArray before = Contents(path);
  // A fine mesh that streams into its file, and a fine shell held whole before it is written.
  struct TCase {
    const char* Resolution;
    const char* Thickness;
  };
  for (const TCase& c : {TCase{"1200", ""}, TCase{"400", "0.5"}}) {
    ui::TMeshChoice choice = Plain(path, false, 1);
    choice.Resolution = QString::fromLatin1(c.Resolution);
    choice.Thickness = QString::fromLatin1(c.Thickness);
    dialogs.MeshAnswer = choice;
    QSignalSpy started(meshExport(), &TMeshExport::WritingStarted);
    QSignalSpy ended(meshExport(), &TMeshExport::Ended);
    dialogs.Messages.clear();
    meshExport()->Action().trigger();
    ASSERT_TRUE(started.wait(10000));
    EXPECT_TRUE(panel->Running());
    EXPECT_EQ(panel->Start_Button.text(), QStringLiteral("Stop"));
    // Some of the mesh is cut when Stop comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QString status = panel->Draw3D->StatusText();
          return status.startsWith(QStringLiteral("Writing the mesh: ")) &&
                 status != QStringLiteral("Writing the mesh: 0 %");
        },
        30000))
        << panel->Draw3D->StatusText().toStdString();
    panel->Start_Button.click();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_FALSE(ended[0][0].toBool());
    EXPECT_EQ(ended[0][1].toString(), QStringLiteral("Mesh export stopped; nothing was written."));
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{"gyroid.stl"});
    EXPECT_FALSE(panel->Running());
    EXPECT_EQ(panel->Start_Button.text(), QStringLiteral("Start"));
  }
  // The surface shown is still there to export.
  EXPECT_TRUE(ExportAndWait(Plain(path, false, 1)).first);
  EXPECT_EQ(Contents(path), before);
}

// What a 3MF holds, as lib3mf reads it back: the metadata, each material's colours, each
// object's vertices, triangles and their materials; empty when it cannot be read. The
// package's fresh identifiers and time are left out, the one thing two writings differ in.
QByteArray ThreeMfContents(const QString& path) {
  using namespace NMR;
  const auto release = [](PLib3MFBase* instance) { lib3mf_release(instance); };
  PLib3MFModel* rawModel = nullptr;
  if (lib3mf_createmodel(&rawModel) != LIB3MF_OK) return {};
  const std::unique_ptr<PLib3MFBase, decltype(release)> model(rawModel, release);
  PLib3MFModelReader* rawReader = nullptr;
  if (lib3mf_model_queryreader(rawModel, "3mf", &rawReader) != LIB3MF_OK) return {};
  const std::unique_ptr<PLib3MFBase, decltype(release)> reader(rawReader, release);
  if (lib3mf_reader_readfromfileutf8(rawReader, path.toUtf8().constData()) != LIB3MF_OK) return {};
  QByteArray contents;
  const auto append = [&](const auto* items, std::size_t count) {
    contents.append(reinterpret_cast<const char*>(items),
                    static_cast<qsizetype>(count * sizeof *items));
  };
  DWORD metadata = 0;
  lib3mf_model_getmetadatacount(rawModel, &metadata);
  for (DWORD m = 0; m < metadata; ++m) {
    char text[4096];
    ULONG needed = 0;
    lib3mf_model_getmetadatakeyutf8(rawModel, m, text, sizeof text, &needed);
    contents += QByteArray(text) + '=';
    lib3mf_model_getmetadatavalueutf8(rawModel, m, text, sizeof text, &needed);
    contents += QByteArray(text) + '\n';
  }
  PLib3MFModelResourceIterator* rawIterator = nullptr;
  if (lib3mf_model_getresources(rawModel, &rawIterator) != LIB3MF_OK) return {};
  const std::unique_ptr<PLib3MFBase, decltype(release)> iterator(rawIterator, release);
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(rawIterator, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* resource = nullptr;
    lib3mf_resourceiterator_getcurrent(rawIterator, &resource);
    const std::unique_ptr<PLib3MFBase, decltype(release)> held(resource, release);
    DWORD count = 0;
    BOOL isMesh = false;
    if (lib3mf_basematerial_getcount(resource, &count) == LIB3MF_OK) {
      for (DWORD m = 0; m < count; ++m) {
        BYTE rgba[4];
        lib3mf_basematerial_getdisplaycolor(resource, m, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
        append(rgba, 4);
      }
    } else if (lib3mf_object_ismeshobject(resource, &isMesh) == LIB3MF_OK && isMesh) {
      DWORD vertices = 0, triangles = 0;
      lib3mf_meshobject_getvertexcount(resource, &vertices);
      lib3mf_meshobject_gettrianglecount(resource, &triangles);
      std::vector<MODELMESHVERTEX> positions(vertices);
      std::vector<MODELMESHTRIANGLE> corners(triangles);
      std::vector<DWORD> groups(triangles), materials(triangles);
      lib3mf_meshobject_getvertices(resource, positions.data(), vertices, nullptr);
      lib3mf_meshobject_gettriangleindices(resource, corners.data(), triangles, nullptr);
      PLib3MFPropertyHandler* rawHandler = nullptr;
      if (lib3mf_meshobject_createpropertyhandler(resource, &rawHandler) == LIB3MF_OK) {
        const std::unique_ptr<PLib3MFBase, decltype(release)> handler(rawHandler, release);
        lib3mf_propertyhandler_getbasematerialarray(rawHandler, groups.data(), materials.data());
      }
      append(positions.data(), positions.size());
      append(corners.data(), corners.size());
      append(materials.data(), materials.size());
    }
  }
  return contents;
}

// A 3MF carries what tsurf-render's does: the formula, box and parameters shown, the
// surface colour, and a two-sided shell's inside colour on its inner faces.
TEST_F(MeshExportTest, A3mfCarriesWhatTsurfRendersDoes) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-a"));
  panel->EditNodalPoints.setText(QStringLiteral("21"));
  panel->Parameters[0]->Value.setText(QStringLiteral("4"));
  panel->CheckBoxTwoSided.setChecked(true);
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  struct TCase {
    const char* Name;
    bool Closed;
    const char* Thickness;
    const char* Size;
    QStringList Options;
  };
  const TCase cases[] = {
      {"plain.3mf", false, "", "", {}},
      {"shell.3mf", false, "1", "", {"--mesh-thickness", "0.5"}},
      {"sized.3mf", true, "", "40", {"--mesh-closed", "--mesh-size", "40"}},
  };
  for (const TCase& c : cases) {
    const QString path = directory.filePath(QString::fromLatin1(c.Name));
    ui::TMeshChoice choice = Plain(path, c.Closed, 2);
    choice.Thickness = QString::fromLatin1(c.Thickness);
    choice.Size = QString::fromLatin1(c.Size);
    const auto [written, text] = ExportAndWait(choice);
    ASSERT_TRUE(written) << c.Name << ": " << text.toStdString();
    const QString expected = directory.filePath(QStringLiteral("expected-") + c.Name);
    ASSERT_TRUE(Render(QStringList{"--formula", "x^2+y^2+z^2-a", "--nodes", "21", "--param", "a=4",
                                   "--inside-color", "255,140,40", "--mesh-scale", "2", "--mesh",
                                   expected} +
                       c.Options));
    const QByteArray contents = ThreeMfContents(path);
    EXPECT_TRUE(contents.contains("x^2+y^2+z^2-a")) << c.Name;
    // Compared whole: a failure names the file, not its bytes.
    EXPECT_TRUE(contents == ThreeMfContents(expected)) << c.Name << " differs from tsurf-render's";
  }
}

// Each field that cannot be read is refused by its name before anything is cut: no file,
// and an earlier file stays as it was.
TEST_F(MeshExportTest, ABadFieldIsRefusedByNameAndNothingIsWritten) {
  panel->EditNodalPoints.setText(QStringLiteral("15"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const QString kept = directory.filePath(QStringLiteral("kept.ply"));
  ASSERT_TRUE(ExportAndWait(Plain(kept, false, 1)).first);
  const QByteArray before = Contents(kept);
  struct TCase {
    const char* Resolution;
    const char* Thickness;
    const char* Size;
    const char* MinWall;
    double Scale;
    const char* Field;  // how the refusal begins
    const char* Tolerance = "";
  };
  const TCase cases[] = {
      {"7", "", "", "", 1, "Resolution: "},
      {"4097", "", "", "", 1, "Resolution: "},
      {"12.5", "", "", "", 1, "Resolution: "},
      {"fine", "", "", "", 1, "Resolution: "},
      {"", "0", "", "", 1, "Shell thickness: "},
      {"", "-2", "", "", 1, "Shell thickness: "},
      {"", "2 mm", "", "", 1, "Shell thickness: "},
      {"", "", "0", "", 1, "Size: "},
      {"", "", "inf", "", 1, "Size: "},
      {"", "", "", "thin", 1, "Warn of walls under: "},
      {"", "", "", "", 0, "Millimetres per unit: "},
      {"", "", "", "", 1, "Tolerance: ", "0"},
      {"", "", "", "", 1, "Tolerance: ", "-0.01"},
      {"", "", "", "", 1, "Tolerance: ", "0.01 units"},
      {"", "", "", "", 1, "Tolerance: ", "nan"},
  };
  for (const TCase& c : cases) {
    ui::TMeshChoice choice = Plain(kept, false, c.Scale);
    choice.Resolution = QString::fromLatin1(c.Resolution);
    choice.Thickness = QString::fromLatin1(c.Thickness);
    choice.Size = QString::fromLatin1(c.Size);
    choice.MinWall = QString::fromLatin1(c.MinWall);
    choice.Tolerance = QString::fromLatin1(c.Tolerance);
    dialogs.Messages.clear();
    const auto [written, text] = ExportAndWait(choice);
    EXPECT_FALSE(written) << c.Field << c.Resolution << c.Thickness << c.Size << c.Tolerance;
    EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.Field))) << text.toStdString();
    ASSERT_EQ(dialogs.Messages.size(), 1u) << text.toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, text);
    EXPECT_EQ(Contents(kept), before) << text.toStdString();
  }
  // The spellings of the run's grid.
  for (const char* grid : {"", "grid", " Grid "}) {
    ui::TMeshChoice choice = Plain(kept, false, 1);
    choice.Resolution = QString::fromLatin1(grid);
    ASSERT_TRUE(ExportAndWait(choice).first) << grid;
    EXPECT_EQ(Contents(kept), before) << grid;
  }
}

// On the run's grid the estimate is the grid mesh itself: its counts are those written, and
// PLY's and STL's bytes follow from them; the size is the written mesh's.
TEST_F(MeshExportTest, TheGridEstimateIsWhatIsWritten) {
  ASSERT_TRUE(Draw(QStringLiteral("x^2+y^2/2+z^2-4"), QStringLiteral("23")));
  for (const bool closed : {false, true}) {
    for (const char* name : {"grid.ply", "grid.stl"}) {
      const QString path = directory.filePath(QString::fromLatin1(name));
      const auto [written, text] = ExportAndWait(Plain(path, closed, 2));
      ASSERT_TRUE(written) << text.toStdString();
      QString refusal;
      const std::optional<ui::TMeshOrder> order =
          ui::ReadMeshChoice(Plain(path, closed, 2), refusal);
      ASSERT_TRUE(order) << refusal.toStdString();
      const ui::TMeshEstimate estimate = ui::EstimateMesh(dialogs.OfferedPreviews.back(), *order);
      EXPECT_TRUE(estimate.Exact);
      EXPECT_TRUE(text.contains(QStringLiteral(" %1 vertices, %2 triangles")
                                    .arg(estimate.Vertices)
                                    .arg(estimate.Triangles)))
          << text.toStdString();
      EXPECT_NEAR(estimate.Bytes, static_cast<double>(QFileInfo(path).size()), 200) << name;
      // The sphere stretched along y: 8 x 11.3 x 8 mm at 2 mm per unit.
      EXPECT_NEAR(estimate.Size.x, 8, 0.1);
      EXPECT_NEAR(estimate.Size.y, 8 * std::sqrt(2.0), 0.2);
      EXPECT_NEAR(estimate.Size.z, 8, 0.1);
    }
  }
}

// The dialog's preview of a mesh of 500 triangles open and 600 closed, on a run's grid of
// cells a side over the box -half..half.
ui::TMeshPreview CubePreview(int cells, double half) {
  ui::TMeshPreview preview;
  preview.Open = {500, 1000, {-1, -1, -1}, {1, 1, 1}};
  preview.Closed = {600, 1200, {-1, -1, -1}, {1, 1, 1}};
  preview.GridCells = cells;
  preview.BoxLow = {-half, -half, -half};
  preview.BoxHigh = {half, half, half};
  return preview;
}

// The real dialog estimates as the fields change and will not take a field it cannot read.
TEST(MeshExportDialog, TheEstimateFollowsTheFieldsAndABadOneHoldsOk) {
  const ui::TMeshPreview preview = CubePreview(20, 2);
  struct TCase {
    const char* Resolution;
    const char* Thickness;
    const char* Size;
    bool Accepted;
    const char* Shown;  // in the estimate's text
    const char* Tolerance = "";
  };
  const TCase cases[] = {
      {"", "", "", true, "1 000 triangles"},
      {"40", "", "", true,
       "about 5 000 triangles, 125 kB (the grid mesh's count times 1.25 x (40 / 20)^2)"},
      {"", "", "50", true, "50 x 50 x 50 mm"},
      {"", "1", "", true, "a shell 0.1 units thick"},
      {"3", "", "", false, "Resolution: "},
      {"", "", "-5", false, "Size: "},
      {"40", "", "", true,
       "about 5 000 triangles, 125 kB (the grid mesh's count times 1.25 x (40 / 20)^2, before "
       "it is "
       "simplified within 0.01 units)",
       "0.01"},
      {"", "", "", false, "Tolerance: ", "fine"},
  };
  for (const TCase& c : cases) {
    ui::TQtDialogs dialogs;
    QString shown;
    bool okEnabled = false;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QLineEdit*>(QStringLiteral("resolution"))
          ->setText(QString::fromLatin1(c.Resolution));
      dialog->findChild<QLineEdit*>(QStringLiteral("thickness"))
          ->setText(QString::fromLatin1(c.Thickness));
      dialog->findChild<QLineEdit*>(QStringLiteral("size"))->setText(QString::fromLatin1(c.Size));
      dialog->findChild<QLineEdit*>(QStringLiteral("tolerance"))
          ->setText(QString::fromLatin1(c.Tolerance));
      shown = dialog->findChild<QLabel*>(QStringLiteral("estimate"))->text();
      QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      okEnabled = ok->isEnabled();
      if (okEnabled) {
        ok->click();
      } else {
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
      }
    });
    const std::optional<ui::TMeshChoice> chosen =
        dialogs.ChooseMeshExport(nullptr, Plain(QStringLiteral("part.ply"), false, 10), preview);
    EXPECT_EQ(okEnabled, c.Accepted) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromLatin1(c.Shown))) << shown.toStdString();
    ASSERT_EQ(chosen.has_value(), c.Accepted);
    if (chosen) {
      EXPECT_EQ(chosen->Resolution, QString::fromLatin1(c.Resolution));
      EXPECT_EQ(chosen->Thickness, QString::fromLatin1(c.Thickness));
      EXPECT_EQ(chosen->Size, QString::fromLatin1(c.Size));
      EXPECT_EQ(chosen->Tolerance, QString::fromLatin1(c.Tolerance));
    }
  }
}

// An estimate or a refusal of two lines or more, as a fine resolution or a long mistyped
// value gives, is read whole: the dialog grows for it instead of hiding its end under the
// buttons.
TEST(MeshExportDialog, ALongEstimateOrRefusalIsShownWhole) {
  const ui::TMeshPreview preview = CubePreview(24, 3);
  struct TCase {
    const char* Field;
    const char* Typed;
  };
  const TCase cases[] = {
      {"resolution", "64"},
      {"resolution", "5"},
      {"thickness", "abc"},
      {"size", "a size typed where a number of millimetres belongs, far too long for one line"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    ui::TQtDialogs dialogs;
    int lines = 0;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto* estimate = dialog->findChild<QLabel*>(QStringLiteral("estimate"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      dialog->findChild<QLineEdit*>(QString::fromLatin1(c.Field))->setText(c.Typed);
      QApplication::processEvents();
      lines = estimate->heightForWidth(estimate->width()) / estimate->fontMetrics().lineSpacing();
      EXPECT_GE(estimate->height(), estimate->heightForWidth(estimate->width()))
          << estimate->text().toStdString();
      EXPECT_LE(estimate->geometry().bottom(), buttons->geometry().top());
      EXPECT_TRUE(dialog->rect().contains(buttons->geometry()));
      buttons->button(QDialogButtonBox::Cancel)->click();
    });
    dialogs.ChooseMeshExport(nullptr, Plain(QStringLiteral("part.ply"), false, 1), preview);
    EXPECT_GE(lines, 2);  // the case is one that wraps
  }
}

// The real dialog: a name typed without an extension takes the chosen type's, and a type
// chosen after a name renames it.
TEST(MeshExportDialog, TheTypeGivesTheNameItsExtension) {
  struct TCase {
    const char* Typed;
    int Type;  // index in the type list: PLY, OBJ, STL, 3MF
    bool ChooseTypeAfterTyping;
    const char* Expected;
  };
  const TCase cases[] = {
      {"part", 2, false, "part.stl"},
      {"part.ply", 3, true, "part.3mf"},
      {"part.OBJ", 0, false, "part.OBJ"},
      {"my.part", 1, false, "my.part.obj"},
  };
  for (const TCase& c : cases) {
    ui::TQtDialogs dialogs;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>();
      auto* type = dialog->findChild<QComboBox*>();
      ASSERT_TRUE(name && type);
      if (!c.ChooseTypeAfterTyping) type->setCurrentIndex(c.Type);
      name->setText(QString::fromLatin1(c.Typed));
      if (c.ChooseTypeAfterTyping) {
        type->setCurrentIndex(c.Type);
        emit type->activated(c.Type);
      }
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    const std::optional<ui::TMeshChoice> chosen =
        dialogs.ChooseMeshExport(nullptr, Plain(QString(), true, 2.5), {});
    ASSERT_TRUE(chosen) << c.Typed;
    EXPECT_EQ(chosen->Path, QString::fromLatin1(c.Expected));
    EXPECT_TRUE(chosen->ClosedAtBox);
    EXPECT_EQ(chosen->MillimetresPerUnit, 2.5);
  }
}

}  // namespace
}  // namespace tsurf
