#include "ui/Controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tsurf::ui {
namespace {

// The least room left between a grown text and the control beside it, in pixels.
constexpr int TextGap = 3;

bool RowsOverlap(const QRect& a, const QRect& b) {
  return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The rectangle a text control needs: its design rectangle grown to its size hint.
QRect GrownBounds(const QWidget& control) {
  const QRect design = control.geometry();
  const QSize hint = control.sizeHint();
  QRect grown = design;
  grown.setWidth(std::max(design.width(), hint.width()));
  const int height = std::max(design.height(), hint.height());
  if (qobject_cast<const QCheckBox*>(&control) != nullptr) {
    // A check box's caption sits in the middle of its height, so it grows both ways.
    grown.setTop(design.top() - (height - design.height()) / 2);
  }
  grown.setHeight(height);
  return grown;
}

}  // namespace

void Place(QWidget& control, const char* name, TBounds bounds) {
  control.setObjectName(QString::fromLatin1(name));
  control.setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

TStaticText::TStaticText(QWidget* parent, const char* name, TBounds bounds, const QString& caption)
    : QLabel(caption, parent) {
  Place(*this, name, bounds);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TButton::TButton(QWidget* parent, const char* name, TBounds bounds, const QString& caption)
    : QPushButton(caption, parent) {
  Place(*this, name, bounds);
  setAutoDefault(false);
}

TEdit::TEdit(QWidget* parent, const char* name, TBounds bounds, const QString& text)
    : QLineEdit(text, parent) {
  Place(*this, name, bounds);
}

bool FocusMovedWithin(const QWidget& from) {
  const QWidget* to = QApplication::focusWidget();
  return to != nullptr && to != &from && !from.isAncestorOf(to) && to->window() == from.window();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (FocusMovedWithin(*this)) emit FocusLeft();
}

TComboBox::TComboBox(QWidget* parent, const char* name, TBounds bounds, const QStringList& items,
                     const QString& text)
    : QComboBox(parent) {
  Place(*this, name, bounds);
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  addItems(items);
  setEditText(text);
}

TCheckBox::TCheckBox(QWidget* parent, const char* name, TBounds bounds, const QString& caption)
    : QCheckBox(caption, parent) {
  Place(*this, name, bounds);
}

TPanel::TPanel(QWidget* parent, const char* name, TBounds bounds) : QFrame(parent) {
  Place(*this, name, bounds);
  setFrameShape(QFrame::NoFrame);
}

void FitTextControls(QWidget& form) {
  const QList<QWidget*> controls = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  std::map<int, int> shiftByLeft;  // design left edge -> how far that column moves left
  std::vector<std::pair<QWidget*, QRect>> fitted;
  for (QWidget* control : controls) {
    if (qobject_cast<TStaticText*>(control) == nullptr &&
        qobject_cast<QCheckBox*>(control) == nullptr) {
      continue;
    }
    const QRect design = control->geometry();
    QRect grown = GrownBounds(*control);
    int shift = 0;
    for (const QWidget* other : controls) {
      if (other == control || other->isHidden()) continue;
      const QRect beside = other->geometry();
      if (beside.left() <= design.left() || !RowsOverlap(grown, beside)) continue;
      shift = std::max(shift, grown.right() + TextGap + 1 - beside.left());
    }
    shiftByLeft[design.left()] = std::max(shiftByLeft[design.left()], shift);
    fitted.emplace_back(control, grown);
  }
  // Texts that start at the same left edge form a column; it moves as one so that it stays
  // aligned.
  for (auto& [control, grown] : fitted) {
    grown.moveLeft(std::max(0, control->x() - shiftByLeft[control->x()]));
    control->setGeometry(grown);
  }
}

}  // namespace tsurf::ui
