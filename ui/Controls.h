#pragma once
// The standard controls of a form, placed by left, top, width and height in the form's
// client area: static texts and labels, buttons, edit fields, the editable combo box, the
// check box and the panel.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <vector>

class QFocusEvent;

namespace tsurf::ui {

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// Names the control (for tests and tab-order checks) and places it.
void Place(QWidget& control, const char* name, TBounds bounds);

// A text that stands on its own; it grows to show its whole text (see FitTextControls).
class TStaticText : public QLabel {
  Q_OBJECT
 public:
  TStaticText(QWidget* parent, const char* name, TBounds bounds, const QString& caption);
};

// A caption beside a field; the same as a static text on this platform.
class TLabel : public TStaticText {
  Q_OBJECT
 public:
  using TStaticText::TStaticText;
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  TButton(QWidget* parent, const char* name, TBounds bounds, const QString& caption);
};

// An edit field. FocusLeft is emitted when the input focus moves from it to another control
// of the same window, but not when the window itself loses the activation, nor for a popup
// (a context menu) that takes the focus for a moment.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  TEdit(QWidget* parent, const char* name, TBounds bounds, const QString& text);

 signals:
  void FocusLeft();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// An editable combo box: the items are offered, the edited text is the value. Typed texts
// are not added to the items, and nothing is completed while typing.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  TComboBox(QWidget* parent, const char* name, TBounds bounds, const QStringList& items,
            const QString& text);
};

class TCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  TCheckBox(QWidget* parent, const char* name, TBounds bounds, const QString& caption);
};

// A plain area that holds other controls.
class TPanel : public QFrame {
  Q_OBJECT
 public:
  TPanel(QWidget* parent, const char* name, TBounds bounds);
};

// Whether a popup (a drop-down list, a menu) or a modal dialog is open.
bool PopupOrDialogOpen();
// Whether the Esc key now being handled came while a popup or a modal dialog was open: it
// closes that and means nothing else, also to a shortcut that sees it after the popup has
// closed. Needs WatchEscape.
bool EscapeTakenByPopup();
// Watches the keys of the whole program for EscapeTakenByPopup; once is enough.
void WatchEscape();

// Whether the widget that now holds the focus is another control of window's form.
bool FocusMovedWithin(const QWidget& from);

// Gives every static text, label and check box on form the room its text needs with the
// form's fonts: a control grows to the right and down; one that would then run into a
// control standing beside it moves left instead, keeping a small gap, and the texts that
// share its left edge move with it.
// Call once the form's controls and fonts are set.
void FitTextControls(QWidget& form);

// A field of a form (an edit field or a spin edit) and the longest value it is to show.
struct TFieldFit {
  QWidget* Field;
  QString Longest;
};
// Widens each field that is too narrow to show its longest value whole in its font, and
// moves the controls to its right on its rows by as much, so that none comes to overlap
// it; a field wide enough keeps its design width. Call after FitTextControls.
void FitFields(QWidget& form, const std::vector<TFieldFit>& fields);

// The width a field needs to show text whole in its font, with its frame and margins.
int FieldWidthFor(const QWidget& field, const QString& text);

}  // namespace tsurf::ui
