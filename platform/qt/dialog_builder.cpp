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

}  // namespace

void QtWindow::Build() {
  const int clientWidth = DluToPixelX(template_.width);
  const int clientHeight = DluToPixelY(template_.height);
  image_.Resize(clientWidth, clientHeight);

  const bool child = owner_ != nullptr;
  Qt::WindowFlags flags = (child ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (template_.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (template_.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  dialog_ = new DialogWidget(*this, child ? owner_->widget() : nullptr, flags);
  dialog_->setWindowTitle(FromUtf8(template_.caption));
  dialog_->setFont(QFont(QString::fromLatin1(kDialogFontFamily), kDialogFontPoints));
  dialog_->setFixedSize(clientWidth, clientHeight);
  dialog_->setAcceptDrops(true);
  dialog_->setSizeGripEnabled(false);
  if (child) dialog_->setWindowModality(Qt::WindowModal);

  // Radio buttons are exclusive within a group, and a group starts at every WS_GROUP control.
  QButtonGroup* radioGroup = nullptr;
  bool groupStarted = true;
  bool hasFrame = false;
  QWidget* previousTabStop = nullptr;

  for (const ControlTemplate& c : template_.controls) {
    const QRect rect(DluToPixelX(c.x), DluToPixelY(c.y), DluToPixelX(c.width),
                     DluToPixelY(c.height));
    const QString text = FromUtf8(c.text);
    const bool tabStop = (c.style & WS_TABSTOP) != 0;
    const int id = c.id;
    if (c.style & WS_GROUP) groupStarted = true;

    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(text, dialog_);
        edit->setFrame((c.style & WS_BORDER) != 0);
        if (c.style & ES_READONLY) {
          edit->setReadOnly(true);
          QPalette palette = edit->palette();
          palette.setColor(QPalette::Base, palette.color(QPalette::Window));
          edit->setPalette(palette);
        }
        edit->installEventFilter(dialog_);
        edit->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        w = edit;
        break;
      }
      case ControlKind::kPushButton:
      case ControlKind::kDefPushButton: {
        auto* button = new QPushButton(text, dialog_);
        button->setAutoDefault(true);
        button->setDefault(c.kind == ControlKind::kDefPushButton);
        button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(button, &QAbstractButton::clicked, dialog_,
                         [this, id] { OnButtonClicked(id); });
        w = button;
        break;
      }
      case ControlKind::kAutoCheckBox: {
        auto* box = new QCheckBox(text, dialog_);
        box->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(box, &QAbstractButton::clicked, dialog_,
                         [this, id] { OnButtonClicked(id); });
        w = box;
        break;
      }
      case ControlKind::kAutoRadioButton: {
        auto* radio = new QRadioButton(text, dialog_);
        radio->setAutoExclusive(false);
        if (groupStarted || radioGroup == nullptr) {
          radioGroup = new QButtonGroup(dialog_);
          radioGroup->setExclusive(true);
          groupStarted = false;
        }
        radioGroup->addButton(radio);
        radio->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        QObject::connect(radio, &QAbstractButton::clicked, dialog_,
                         [this, id] { OnButtonClicked(id); });
        w = radio;
        break;
      }
      case ControlKind::kGroupBox: {
        auto* box = new QGroupBox(text, dialog_);
        box->setFocusPolicy(Qt::NoFocus);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = box;
        break;
      }
      case ControlKind::kScrollBar: {
        auto* bar = new QScrollBar((c.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, dialog_);
        bar->setRange(0, 0);  // nothing sets a range or a position: it stays where it is
        bar->setFocusPolicy(Qt::NoFocus);
        w = bar;
        break;
      }
      case ControlKind::kStaticFrame: {
        w = new BlackFrame(dialog_);
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        hasFrame = true;
        break;
      }
      case ControlKind::kStaticText: {
        auto* label = new QLabel(text, dialog_);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = label;
        break;
      }
      case ControlKind::kStaticIcon: {
        auto* label = new QLabel(dialog_);
        label->setPixmap(IconPixmap(res::Icon32()));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = label;
        // An icon control takes the size of its icon.
        w->setGeometry(rect.x(), rect.y(), kIconSize, kIconSize);
        break;
      }
    }
    if (c.kind != ControlKind::kStaticIcon) w->setGeometry(rect);
    if (c.style & WS_DISABLED) w->setEnabled(false);
    controls_.push_back(w);
    if (id != -1 && byId_.count(id) == 0) byId_[id] = w;
    if (w->focusPolicy() != Qt::NoFocus) {
      if (previousTabStop) QWidget::setTabOrder(previousTabStop, w);
      previousTabStop = w;
    }
  }

  // Frames and group boxes lie under the controls they surround.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const ControlKind kind = template_.controls[i].kind;
    if (kind == ControlKind::kGroupBox || kind == ControlKind::kStaticFrame) controls_[i]->lower();
  }
  if (hasFrame) {
    overlay_ = new ViewportOverlay(image_, dialog_);
    overlay_->raise();
    InstallPictureInput();
  }

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), dialog_);
  help->setContext(Qt::WindowShortcut);
  QObject::connect(help, &QShortcut::activated, dialog_, [this] { OnHelpKey(); });
  auto* menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), dialog_);
  menu->setContext(Qt::WindowShortcut);
  QObject::connect(menu, &QShortcut::activated, dialog_,
                   [this] { OpenSystemMenu(dialog_->mapToGlobal(QPoint(0, 0))); });
}

}  // namespace korvane::platform::qt
