#pragma once
// The modal dialogs the program opens, behind one small interface, so that tests can answer
// them without a person: the message box, the colour chooser and the file choosers.

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

#include "ui/MeshOrder.h"  // TMeshChoice, TMeshPreview

class QWidget;

namespace tsurf::ui {

enum class TMessageIcon { Error, Information };

// The size of a picture to save, in pixels, and its smoothing factor (1 to 4).
// An animation as Animate... asks for it: the input's index (TAnimatedInput), the texts of
// its first and last values, the frames, and where to save it (empty: only play).
struct TAnimationChoice {
  int Input = 0;
  QString From;
  QString To;
  int Frames = 0;
  QString SavePath;
};

struct TPictureChoice {
  int Width = 0;
  int Height = 0;
  int Antialias = 1;
  friend bool operator==(const TPictureChoice&, const TPictureChoice&) = default;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A message box with one OK button; returns when it is closed.
  virtual void ShowMessage(QWidget* parent, TMessageIcon icon, const QString& title,
                           const QString& text) = 0;
  // The colour the user confirms, starting from initial; empty when cancelled.
  virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) = 0;
  // The path of a file to write, empty when cancelled. filter is in Qt's "Name (*.ext)" form.
  virtual std::optional<QString> ChooseSavePath(QWidget* parent, const QString& caption,
                                                const QString& suggestedPath,
                                                const QString& filter) = 0;
  // The size and smoothing of a picture to save, starting from initial; empty when
  // cancelled.
  virtual std::optional<TPictureChoice> ChoosePictureSize(QWidget* parent,
                                                          const TPictureChoice& initial) = 0;
  // The animation to play, starting from initial; empty when cancelled.
  virtual std::optional<TAnimationChoice> ChooseAnimation(QWidget* parent,
                                                          const TAnimationChoice& initial) = 0;
  // The path of an existing file to read, empty when cancelled; filter as above.
  virtual std::optional<QString> ChooseOpenPath(QWidget* parent, const QString& caption,
                                                const QString& folder, const QString& filter) = 0;
  // The file, closure, scale, resolution, shell, size and tolerance of a mesh to export, starting
  // from initial, with the estimate of what it makes from preview (the surface shown);
  // empty when cancelled.
  virtual std::optional<TMeshChoice> ChooseMeshExport(QWidget* parent, const TMeshChoice& initial,
                                                      const TMeshPreview& preview) = 0;
};

// The dialogs of the desktop: QMessageBox, QColorDialog, QFileDialog.
class TQtDialogs : public TDialogs {
 public:
  void ShowMessage(QWidget* parent, TMessageIcon icon, const QString& title,
                   const QString& text) override;
  std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) override;
  std::optional<QString> ChooseSavePath(QWidget* parent, const QString& caption,
                                        const QString& suggestedPath,
                                        const QString& filter) override;
  std::optional<TPictureChoice> ChoosePictureSize(QWidget* parent,
                                                  const TPictureChoice& initial) override;
  std::optional<TAnimationChoice> ChooseAnimation(QWidget* parent,
                                                  const TAnimationChoice& initial) override;
  std::optional<QString> ChooseOpenPath(QWidget* parent, const QString& caption,
                                        const QString& folder, const QString& filter) override;
  std::optional<TMeshChoice> ChooseMeshExport(QWidget* parent, const TMeshChoice& initial,
                                              const TMeshPreview& preview) override;
};

// The standard colour dialog as a component: it opens on black the first time and on the
// colour last confirmed afterwards; a cancel keeps that colour.
class TColorDialog {
 public:
  explicit TColorDialog(TDialogs& dialogs, QWidget* parent = nullptr)
      : dialogs_(dialogs), parent_(parent) {}

  // Opens the dialog; true when the user confirmed a colour.
  bool Execute();
  // The colour as red + green * 256 + blue * 65536.
  std::uint32_t Color() const;
  // The colour the dialog opens on next.
  void SetColor(const QColor& color) { color_ = color; }

 private:
  TDialogs& dialogs_;
  QWidget* parent_;
  QColor color_{0, 0, 0};
};

}  // namespace tsurf::ui
