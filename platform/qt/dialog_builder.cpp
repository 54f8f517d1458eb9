// Builds a dialog template into widgets: the window, its controls in template order with their
// tab order and radio groups, the overlay over the viewport and the window's own shortcuts.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>

#include "platform/qt/dialog_widget.h"
#include "platform/qt/icon_pixmap.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/translation.h"
#include "platform/qt/viewport_overlay.h"

namespace korvane::platform::qt {

namespace {

// SS_BLACKFRAME: a one-pixel black rectangle.
class BlackFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
};

// Radio buttons are exclusive within a group, and a group starts at every WS_GROUP control.
class RadioGroups {
 public:
  // Every control, in template order, passes here before it is made.
  void Pass(const ControlTemplate& c) {
    if (c.style & WS_GROUP) started_ = true;
  }
  // The group of the radio button made next.
  QButtonGroup* Next(QWidget* parent) {
    if (started_ || group_ == nullptr) {
      group_ = new QButtonGroup(parent);
      group_->setExclusive(true);
      started_ = false;
    }
    return group_;
  }

 private:
  QButtonGroup* group_ = nullptr;
  bool started_ = true;
};

// A control's text in the window's language.
QString ControlText(const ControlTemplate& c) {
  return Translated("Dialog", c.text, c.kind == ControlKind::kGroupBox ? "group box" : nullptr);
}

QLineEdit* NewEdit(const ControlTemplate& c, QWidget* parent) {
  auto* edit = new QLineEdit(FromUtf8(c.text), parent);
  edit->setFrame((c.style & WS_BORDER) != 0);
  if (c.style & ES_READONLY) {
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
  }
  edit->installEventFilter(parent);  // dropped files go to the dialog
  return edit;
}

QPushButton* NewPushButton(const ControlTemplate& c, QWidget* parent) {
  auto* button = new QPushButton(ControlText(c), parent);
  button->setAutoDefault(true);
  button->setDefault(c.kind == ControlKind::kDefPushButton);
  return button;
}

QRadioButton* NewRadioButton(const ControlTemplate& c, QWidget* parent, RadioGroups& groups) {
  auto* radio = new QRadioButton(ControlText(c), parent);
  radio->setAutoExclusive(false);
  groups.Next(parent)->addButton(radio);
  return radio;
}

QWidget* NewGroupBox(const ControlTemplate& c, QWidget* parent) {
  auto* box = new QGroupBox(ControlText(c), parent);
  box->setFocusPolicy(Qt::NoFocus);
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  return box;
}

QWidget* NewScrollBar(const ControlTemplate& c, QWidget* parent) {
  auto* bar = new QScrollBar((c.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  bar->setRange(0, 0);  // nothing sets a range or a position: it stays where it is
  bar->setFocusPolicy(Qt::NoFocus);
  return bar;
}

QWidget* NewStaticText(const ControlTemplate& c, QWidget* parent) {
  auto* label = new QLabel(ControlText(c), parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QWidget* NewStaticIcon(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(IconPixmap(res::Icon32()));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QWidget* NewStaticFrame(QWidget* parent) {
  QWidget* frame = new BlackFrame(parent);
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  return frame;
}

// The widget of one control, unplaced. Edit boxes and buttons take the focus by Tab only when
// they are tab stops.
QWidget* NewControl(const ControlTemplate& c, QWidget* parent, RadioGroups& groups) {
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::kEdit:
      w = NewEdit(c, parent);
      break;
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
      w = NewPushButton(c, parent);
      break;
    case ControlKind::kAutoCheckBox:
      w = new QCheckBox(ControlText(c), parent);
      break;
    case ControlKind::kAutoRadioButton:
      w = NewRadioButton(c, parent, groups);
      break;
    case ControlKind::kGroupBox:
      return NewGroupBox(c, parent);
    case ControlKind::kScrollBar:
      return NewScrollBar(c, parent);
    case ControlKind::kStaticFrame:
      return NewStaticFrame(parent);
    case ControlKind::kStaticText:
      return NewStaticText(c, parent);
    case ControlKind::kStaticIcon:
      return NewStaticIcon(parent);
  }
  w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  return w;
}

// Where a control sits in the client area, in pixels. An icon control takes the size of its icon.
QRect PixelRect(const ControlTemplate& c) {
  const int x = DluToPixelX(c.x);
  const int y = DluToPixelY(c.y);
  if (c.kind == ControlKind::kStaticIcon) return QRect(x, y, kIconSize, kIconSize);
  return QRect(x, y, DluToPixelX(c.width), DluToPixelY(c.height));
}

const ControlTemplate* BlackFrameOf(const DialogTemplate& dialog) {
  for (const ControlTemplate& c : dialog.controls)
    if (c.kind == ControlKind::kStaticFrame) return &c;
  return nullptr;
}

// The layout of a window grown by (dx, dy) pixels over its template, around the black frame of
// the viewport (frame); every rect in pixels as the template places it:
// - the frame takes the whole growth;
// - the strip right of it (controls that start within a strip's reach of its right edge) moves
//   right by dx, its scroll bar grows by dy and what lies below the bar moves down with it;
// - the strip below it (controls that start within that reach of its bottom edge, left of its
//   right edge) moves down by dy, its scroll bar grows by dx and what lies right of the bar
//   moves right with it;
// - every other control right of the frame (the controls column) keeps its size and its
//   distance from the right edge: it moves right by dx. Anything else stays.
QRect PlacedRect(const ControlTemplate& c, const QRect& at, const QRect& frame, int dx, int dy,
                 const QRect& rightBar, const QRect& bottomBar) {
  constexpr int kStripReach = 8;  // pixels between the frame and its strips
  const int frameRight = frame.left() + frame.width();
  const int frameBottom = frame.top() + frame.height();
  if (c.kind == ControlKind::kStaticFrame) return at.adjusted(0, 0, dx, dy);
  if (at.left() >= frameRight && at.left() < frameRight + kStripReach) {  // right strip
    QRect r = at.translated(dx, 0);
    if (c.kind == ControlKind::kScrollBar) return r.adjusted(0, 0, 0, dy);
    return at.top() >= rightBar.bottom() ? r.translated(0, dy) : r;
  }
  if (at.top() >= frameBottom && at.top() < frameBottom + kStripReach && at.left() < frameRight) {
    QRect r = at.translated(0, dy);  // bottom strip
    if (c.kind == ControlKind::kScrollBar) return r.adjusted(0, 0, dx, 0);
    return at.left() >= bottomBar.right() ? r.translated(dx, 0) : r;
  }
  if (at.left() >= frameRight) return at.translated(dx, 0);  // the controls column
  return at;
}

}  // namespace

bool QtWindow::resizable() const {
  return BlackFrameOf(template_) != nullptr;
}

void QtWindow::PlaceForSize(int dx, int dy) {
  const ControlTemplate* frameControl = BlackFrameOf(template_);
  if (frameControl == nullptr || firstRects_.size() != controls_.size()) return;
  const QRect frame = PixelRect(*frameControl);
  const int frameRight = frame.left() + frame.width();
  const int frameBottom = frame.top() + frame.height();
  // The strips' scroll bars, as they stand at the first size.
  QRect rightBar;
  QRect bottomBar;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (template_.controls[i].kind != ControlKind::kScrollBar) continue;
    const QRect at = firstRects_[i];
    if (at.left() >= frameRight && at.top() < frameBottom) rightBar = at;
    if (at.top() >= frameBottom && at.left() < frameRight) bottomBar = at;
  }
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const ControlTemplate& c = template_.controls[i];
    controls_[i]->setGeometry(PlacedRect(c, firstRects_[i], frame, dx, dy, rightBar, bottomBar));
  }
  if (overlay_) {
    overlay_->setGeometry(kOverlayLeft, kOverlayTop, kOverlayWidth + dx, kOverlayHeight + dy);
  }
}

void QtWindow::OnWidgetResized() {
  if (dialog_ == nullptr || !resizable()) return;
  const int width = dialog_->width();
  const int height = dialog_->height();
  if (width == image_.width && height == image_.height) return;
  image_.ResizeKeeping(width, height);
  PlaceForSize(std::max(0, width - firstWidth_), std::max(0, height - firstHeight_));
  ToHandler([&] { handler_.OnSize(width, height); });
}

void QtWindow::SetFirstSize() {
  if (resizable()) {
    dialog_->setMinimumSize(image_.width, image_.height);
    dialog_->resize(image_.width, image_.height);
  } else {
    dialog_->setFixedSize(image_.width, image_.height);
  }
}

void QtWindow::Build() {
  image_.Resize(DluToPixelX(template_.width), DluToPixelY(template_.height));
  BuildWindow();
  BuildControls();
  FitTranslatedTexts();  // translated_layout.cpp: room for texts a translation made longer
  for (QWidget* w : controls_) firstRects_.push_back(w->geometry());
  firstWidth_ = image_.width;
  firstHeight_ = image_.height;
  BuildViewport();
  BuildShortcuts();
}

void QtWindow::BuildWindow() {
  const bool child = owner_ != nullptr;
  Qt::WindowFlags flags = (child ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (template_.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (template_.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  dialog_ = new DialogWidget(*this, child ? owner_->widget() : nullptr, flags);
  dialog_->setWindowTitle(Translated("Dialog", template_.caption));
  dialog_->setFont(QFont(QString::fromLatin1(kDialogFontFamily), kDialogFontPoints));
  SetFirstSize();
  dialog_->setAcceptDrops(true);
  dialog_->setSizeGripEnabled(false);
  if (child) dialog_->setWindowModality(Qt::WindowModal);
}

void QtWindow::BuildControls() {
  RadioGroups groups;
  QWidget* previousTabStop = nullptr;
  for (const ControlTemplate& c : template_.controls) {
    groups.Pass(c);
    QWidget* w = NewControl(c, dialog_, groups);
    w->setGeometry(PixelRect(c));
    if (c.style & WS_DISABLED) w->setEnabled(false);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QObject::connect(button, &QAbstractButton::clicked, dialog_,
                       [this, id = c.id] { OnButtonClicked(id); });
    }
    controls_.push_back(w);
    if (c.id != -1 && byId_.count(c.id) == 0) byId_[c.id] = w;
    if (w->focusPolicy() != Qt::NoFocus) {
      if (previousTabStop) QWidget::setTabOrder(previousTabStop, w);
      previousTabStop = w;
    }
  }
}

void QtWindow::BuildViewport() {
  // Frames and group boxes lie under the controls they surround; the drawn pixels show over the
  // black frame.
  bool hasFrame = false;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const ControlKind kind = template_.controls[i].kind;
    if (kind == ControlKind::kGroupBox || kind == ControlKind::kStaticFrame) controls_[i]->lower();
    if (kind == ControlKind::kStaticFrame) hasFrame = true;
  }
  if (!hasFrame) return;
  overlay_ = new ViewportOverlay(image_, dialog_);
  overlay_->raise();
  InstallPictureInput();
}

void QtWindow::BuildShortcuts() {
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), dialog_);
  help->setContext(Qt::WindowShortcut);
  QObject::connect(help, &QShortcut::activated, dialog_, [this] { OnHelpKey(); });
  auto* menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), dialog_);
  menu->setContext(Qt::WindowShortcut);
  QObject::connect(menu, &QShortcut::activated, dialog_,
                   [this] { OpenSystemMenu(dialog_->mapToGlobal(QPoint(0, 0))); });
}

}  // namespace korvane::platform::qt
