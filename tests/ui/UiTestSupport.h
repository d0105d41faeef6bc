#pragma once
// What the desktop tests share: the dialogs answered by the test instead of a person, and
// helpers that give a window the activation and a control the focus on the offscreen
// platform.

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "ui/Dialogs.h"

// QString in a failure message as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tsurf::testing {

// Runs tsurf-render on arguments: a failure, naming what it said, unless it ended with status
// 0 within a minute. errors, when given, gets what it said on stderr.
inline ::testing::AssertionResult RunTsurfRender(const QStringList& arguments,
                                                 QString* errors = nullptr) {
  QProcess render;
  render.start(QStringLiteral(TSURF_RENDER_EXE), arguments);
  if (!render.waitForFinished(60000)) return ::testing::AssertionFailure() << "no end";
  const QString said = QString::fromUtf8(render.readAllStandardError());
  if (errors != nullptr) *errors = said;
  if (render.exitCode() != 0) return ::testing::AssertionFailure() << said.toStdString();
  return ::testing::AssertionSuccess();
}

class TFakeDialogs : public ui::TDialogs {
 public:
  struct TMessage {
    ui::TMessageIcon Icon;
    QString Title;
    QString Text;
  };

  void ShowMessage(QWidget*, ui::TMessageIcon icon, const QString& title,
                   const QString& text) override {
    Messages.push_back({icon, title, text});
  }

  std::optional<QColor> ChooseColor(QWidget*, const QColor& initial) override {
    OfferedColors.push_back(initial);
    if (ColorAnswers.empty()) return std::nullopt;
    const std::optional<QColor> answer = ColorAnswers.front();
    ColorAnswers.pop_front();
    return answer;
  }

  std::optional<QString> ChooseSavePath(QWidget*, const QString&, const QString&,
                                        const QString&) override {
    ++SavePathsAsked;
    return SavePath;
  }

  // Answers with PictureAnswer when set, else with the size offered (the front picture's).
  std::optional<ui::TPictureChoice> ChoosePictureSize(QWidget*,
                                                      const ui::TPictureChoice& initial) override {
    OfferedPictures.push_back(initial);
    if (CancelPictureSize) return std::nullopt;
    return PictureAnswer.value_or(initial);
  }

  std::optional<QString> ChooseOpenPath(QWidget*, const QString&, const QString&,
                                        const QString&) override {
    ++OpenPathsAsked;
    return OpenPath;
  }

  std::optional<ui::TAnimationChoice> ChooseAnimation(
      QWidget*, const ui::TAnimationChoice& initial) override {
    OfferedAnimations.push_back(initial);
    return AnimationAnswer;
  }

  std::vector<TMessage> Messages;
  std::vector<QColor> OfferedColors;
  std::deque<std::optional<QColor>> ColorAnswers;  // empty: cancel
  std::optional<QString> SavePath;                 // empty: cancel
  int SavePathsAsked = 0;
  // Answers with MeshAnswer; empty: cancel.
  std::optional<ui::TMeshChoice> ChooseMeshExport(QWidget*, const ui::TMeshChoice& initial,
                                                  const ui::TMeshPreview& preview) override {
    OfferedMeshes.push_back(initial);
    OfferedPreviews.push_back(preview);
    return MeshAnswer;
  }

  std::vector<ui::TPictureChoice> OfferedPictures;
  std::optional<ui::TPictureChoice> PictureAnswer;
  bool CancelPictureSize = false;
  std::vector<ui::TAnimationChoice> OfferedAnimations;
  std::optional<ui::TAnimationChoice> AnimationAnswer;  // empty: cancel
  std::optional<QString> OpenPath;                      // empty: cancel
  int OpenPathsAsked = 0;
  std::vector<ui::TMeshChoice> OfferedMeshes;
  std::vector<ui::TMeshPreview> OfferedPreviews;
  std::optional<ui::TMeshChoice> MeshAnswer;
};

// Gives window the activation, as a click on it would.
inline ::testing::AssertionResult Activate(QWidget& window) {
  window.show();
  window.activateWindow();
  if (QTest::qWaitForWindowActive(&window, 2000)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the window did not become active";
}

// Waits until the panel's runs have all ended, at most a minute.
template <typename TPanel>
::testing::AssertionResult WaitForRuns(const TPanel& panel) {
  if (QTest::qWaitFor([&] { return !panel.Running(); }, 60000)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the runs did not end";
}

// The colour of the pixel (column, row) of what the widget shows on the screen.
inline QColor ShownColor(QWidget& widget, int column, int row) {
  return widget.grab().toImage().pixelColor(column, row);
}

}  // namespace tsurf::testing
