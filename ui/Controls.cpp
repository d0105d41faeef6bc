#include "ui/Controls.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tsurf::ui {
namespace {

// The least room left between a grown text and the control beside it, in pixels.
constexpr int TextGap = 3;
// What an edit line keeps beside its text: a margin of 2 pixels each side, the cursor's
// pixel, and one pixel to spare for rounding of the font's advances.
constexpr int EditLineExtra = 2 * 2 + 1 + 1;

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

bool PopupOrDialogOpen() {
  return QApplication::activePopupWidget() != nullptr ||
         QApplication::activeModalWidget() != nullptr;
}

namespace {

// Sees each key event before its receiver: a popup that closes on Esc does so while the
// event is delivered, before a shortcut for Esc is tried.
class TEscapeWatch : public QObject {
 public:
  bool Taken() const { return taken_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress ||
         type == QEvent::KeyRelease) &&
        static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // One press comes as a shortcut override and a key press, to several receivers in
      // turn: what counts is whether a popup was open when it first came. Its release ends
      // it.
      taken_ = type != QEvent::KeyRelease && (taken_ || PopupOrDialogOpen());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool taken_ = false;
};

TEscapeWatch& EscapeWatch() {
  static TEscapeWatch watch;
  return watch;
}

}  // namespace

bool EscapeTakenByPopup() { return PopupOrDialogOpen() || EscapeWatch().Taken(); }

void WatchEscape() {
  static const bool installed = [] {
    QApplication::instance()->installEventFilter(&EscapeWatch());
    return true;
  }();
  (void)installed;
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

int FieldWidthFor(const QWidget& field, const QString& text) {
  const int textWidth = QFontMetrics(field.font()).horizontalAdvance(text) + EditLineExtra;
  const QStyle& style = *field.style();
  const auto* line = qobject_cast<const QLineEdit*>(&field);
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&field)) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField |
                         QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect edit =
        style.subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
    return field.width() - edit.width() + textWidth;
  }
  if (line != nullptr && !line->hasFrame()) return textWidth;
  QStyleOptionFrame option;
  option.initFrom(&field);
  option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents = style.subElementRect(QStyle::SE_LineEditContents, &option, &field);
  int margins = 0;
  if (line != nullptr) margins = line->textMargins().left() + line->textMargins().right();
  return field.width() - contents.width() + margins + textWidth;
}

void FitFields(QWidget& form, const std::vector<TFieldFit>& fields) {
  std::vector<TFieldFit> byLeft = fields;
  std::stable_sort(byLeft.begin(), byLeft.end(), [](const TFieldFit& a, const TFieldFit& b) {
    return a.Field->x() < b.Field->x();
  });
  const QList<QWidget*> controls = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const TFieldFit& fit : byLeft) {
    const QRect design = fit.Field->geometry();
    const int extra = FieldWidthFor(*fit.Field, fit.Longest) - design.width();
    if (extra <= 0) continue;
    for (QWidget* other : controls) {
      if (other == fit.Field || other->x() <= design.right() ||
          !RowsOverlap(design, other->geometry())) {
        continue;
      }
      other->move(other->x() + extra, other->y());
    }
    fit.Field->resize(design.width() + extra, design.height());
  }
}

}  // namespace tsurf::ui
