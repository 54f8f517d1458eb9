#include "platform/qt/qt_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/dispatch.h"
#include "res/resources.h"

namespace korvane::platform::qt {

namespace {

// At most maxCount - 1 bytes of UTF-8, never cutting a character in two.
std::string CutText(const QString& text, int maxCount) {
  if (maxCount <= 0) return {};
  std::string bytes = text.toStdString();
  std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(maxCount - 1));
  if (n < bytes.size()) {
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  }
  bytes.resize(n);
  return bytes;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QPixmap IconPixmap(const res::IconImage& icon) {
  const auto& palette = res::IconPalette();
  QImage image(icon.size, icon.size, QImage::Format_ARGB32);
  for (int y = 0; y < icon.size; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < icon.size; ++x) {
      row[x] = palette[icon.indices[static_cast<std::size_t>(y * icon.size + x)] & 0xFu];
    }
  }
  return QPixmap::fromImage(image);
}

// The local path of the first local file a drag carries, or nothing.
std::optional<QString> DraggedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  }
  return std::nullopt;
}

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

// Shows the drawn pixels of the backing image over the viewport. Pixels never drawn are fully
// transparent, so the dialog shows through them.
class ViewportOverlay : public QWidget {
 public:
  ViewportOverlay(const PixelImage& image, QWidget* parent) : QWidget(parent), image_(image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.width < kOverlayLeft + kOverlayWidth ||
        image_.height < kOverlayTop + kOverlayHeight) {
      return;
    }
    const auto* first =
        image_.pixels.data() + static_cast<std::size_t>(kOverlayTop) * image_.width + kOverlayLeft;
    const QImage view(reinterpret_cast<const uchar*>(first), kOverlayWidth, kOverlayHeight,
                      static_cast<qsizetype>(image_.width) * 4, QImage::Format_ARGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, view);
  }
  // The viewport has no menu of its own, and the system menu opens only outside it.
  void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

 private:
  const PixelImage& image_;
};

}  // namespace

// The dialog's own window. Keys, close requests, the context menu and drops go to its QtWindow.
class DialogWidget : public QDialog {
 public:
  DialogWidget(QtWindow& owner, QWidget* parent, Qt::WindowFlags flags)
      : QDialog(parent, flags), owner_(owner) {}

  // QDialog's own ways to end (Escape, done) all become the dialog's Cancel command; the modal
  // run ends only through EndDialog.
  void reject() override { owner_.OnEscape(); }
  void accept() override {}
  void done(int) override {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    owner_.OnCloseRequest();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    event->accept();
    owner_.OpenSystemMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                      : mapToGlobal(QPoint()));
  }
  void changeEvent(QEvent* event) override {
    QDialog::changeEvent(event);
    // The window keeps its size: maximising does nothing.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
      setWindowState(windowState() & ~Qt::WindowMaximized);
    }
  }
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    owner_.OnWidgetPaint(this);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (DraggedFile(event->mimeData())) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (DraggedFile(event->mimeData())) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    if (auto path = DraggedFile(event->mimeData())) {
      event->acceptProposedAction();
      owner_.OnFileDropped(QFile::encodeName(*path).toStdString());
    }
  }
  // The edit boxes take dropped text themselves; a dropped file is the window's.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DraggedFile(drag->mimeData())) break;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        auto path = DraggedFile(drop->mimeData());
        if (!path) break;
        drop->acceptProposedAction();
        owner_.OnFileDropped(QFile::encodeName(*path).toStdString());
        return true;
      }
      default:
        break;
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  QtWindow& owner_;
};

// ---------------------------------------------------------------------------------------------

QtWindow::QtWindow(const DialogTemplate& dialog, DialogHandler& handler, QtPlatform* platform,
                   QtWindow* owner)
    : template_(dialog), handler_(handler), platform_(platform), owner_(owner) {
  Build();
}

QtWindow::~QtWindow() {
  delete dialog_;
}

template <typename Fn>
void QtWindow::ToHandler(Fn&& fn) {
  platform::Deliver(std::forward<Fn>(fn));
}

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
    overlay_->setGeometry(kOverlayLeft, kOverlayTop, kOverlayWidth, kOverlayHeight);
    overlay_->setFocusPolicy(Qt::NoFocus);
    overlay_->raise();
  }

  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), dialog_);
  help->setContext(Qt::WindowShortcut);
  QObject::connect(help, &QShortcut::activated, dialog_, [this] { OnHelpKey(); });
  auto* menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), dialog_);
  menu->setContext(Qt::WindowShortcut);
  QObject::connect(menu, &QShortcut::activated, dialog_,
                   [this] { OpenSystemMenu(dialog_->mapToGlobal(QPoint(0, 0))); });
}

void QtWindow::CentreOnOpen() {
  // Both templates sit at 0,0 without a centring style: the main window opens centred on its
  // screen, a child centred over its owner, moved inside the screen where it would stick out.
  QScreen* screen = owner_ ? owner_->widget()->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect over = owner_ ? owner_->widget()->geometry() : available;
  QRect rect(QPoint(), dialog_->size());
  rect.moveCenter(over.center());
  if (rect.right() > available.right()) rect.moveRight(available.right());
  if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
  if (rect.left() < available.left()) rect.moveLeft(available.left());
  if (rect.top() < available.top()) rect.moveTop(available.top());
  dialog_->setGeometry(rect);
}

int QtWindow::Run() {
  ToHandler([&] { handler_.OnInitDialog(*this); });
  if (!endResult_) {
    CentreOnOpen();
    dialog_->show();
    shown_ = true;
    dialog_->activateWindow();
    // The focus goes where the handler put it, or to the first enabled tab stop.
    QWidget* focus = focusId_ ? control(*focusId_) : nullptr;
    if (focus == nullptr) {
      for (std::size_t i = 0; i < controls_.size(); ++i) {
        const ControlTemplate& c = template_.controls[i];
        if ((c.style & WS_TABSTOP) && controls_[i]->isEnabled() &&
            controls_[i]->focusPolicy() != Qt::NoFocus) {
          focus = controls_[i];
          break;
        }
      }
    }
    if (focus) focus->setFocus(Qt::TabFocusReason);
    if (platform_ && platform_->onOpen) platform_->onOpen(*this);
  }
  if (!endResult_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  Destroy();
  return endResult_.value_or(IDCANCEL);
}

void QtWindow::Destroy() {
  for (auto& [id, timer] : timers_) timer->stop();
  ToHandler([&] { handler_.OnDestroy(); });
  for (auto& [id, timer] : timers_) timer->stop();
  if (dialog_) dialog_->hide();
  delete dialog_;
  dialog_ = nullptr;
  overlay_ = nullptr;
  controls_.clear();
  byId_.clear();
  timers_.clear();
}

QDialog* QtWindow::widget() const {
  return dialog_;
}

QWidget* QtWindow::control(int id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

const QTimer* QtWindow::timer(unsigned id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

QWidget* QtWindow::controlAt(std::size_t index) const {
  return index < controls_.size() ? controls_[index] : nullptr;
}

// --- Messages from the widgets ------------------------------------------------------------------

void QtWindow::OnButtonClicked(int id) {
  ToHandler([&] { handler_.OnCommand(id); });
}

void QtWindow::OnCloseRequest() {
  ToHandler([&] { handler_.OnSysCommand(SC_CLOSE); });
}

void QtWindow::OnEscape() {
  ToHandler([&] { handler_.OnCommand(IDCANCEL); });
}

void QtWindow::OnHelpKey() {
  ToHandler([&] { handler_.OnCommand(kCommandHelp); });
}

void QtWindow::OnFileDropped(const std::string& path) {
  ToHandler([&] { handler_.OnDropFile(path); });
}

void QtWindow::OnWidgetPaint(QWidget* widget) {
  QPainter painter(widget);
  painter_ = &painter;
  platform::DeliverPaint([&] { handler_.OnPaint(); });
  painter_ = nullptr;
}

// --- Controls -----------------------------------------------------------------------------------

std::string QtWindow::GetWindowText(int id, int maxCount) {
  QWidget* w = control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    text = edit->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    text = button->text();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    text = box->title();
  }
  return CutText(text, maxCount);
}

void QtWindow::SetWindowText(int id, const std::string& text) {
  QWidget* w = control(id);
  const QString value = FromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(value);
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    box->setTitle(value);
  }
}

std::intptr_t QtWindow::SendMessage(int id, unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  QWidget* w = control(id);
  switch (message) {
    case EM_SETSEL: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      if (edit == nullptr) return 0;
      const auto start = static_cast<std::intptr_t>(wParam);
      if (start == -1) {
        edit->deselect();
      } else if (start == 0 && lParam == -1) {
        edit->selectAll();
      } else {
        const qsizetype length = edit->text().size();
        const qsizetype from = std::clamp<qsizetype>(start, 0, length);
        const qsizetype to = lParam < 0 ? length : std::clamp<qsizetype>(lParam, 0, length);
        edit->setSelection(static_cast<int>(from), static_cast<int>(to - from));
      }
      return 0;
    }
    case EM_SCROLLCARET:
      // A line edit keeps its cursor in view by itself.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->update();
      return 0;
    case BM_SETCHECK: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (button == nullptr || !button->isCheckable()) return 0;
      // Setting the mark changes this button only, as a click would not.
      QButtonGroup* group = button->group();
      const bool exclusive = group && group->exclusive();
      if (exclusive) group->setExclusive(false);
      button->setChecked(wParam == static_cast<std::uintptr_t>(BST_CHECKED));
      if (exclusive) group->setExclusive(true);
      return 0;
    }
    case BM_GETCHECK: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    default:
      return 0;
  }
}

void QtWindow::SetFocus(int id) {
  focusId_ = id;
  if (!shown_) return;
  if (QWidget* w = control(id)) w->setFocus(Qt::OtherFocusReason);
}

// --- Timers and the pump ------------------------------------------------------------------------

void QtWindow::SetTimer(unsigned id, unsigned intervalMs) {
  if (dialog_ == nullptr) return;
  if (intervalMs == 0) intervalMs = 10;
  if (intervalMs > 0x7FFFFFFFu) intervalMs = 0x7FFFFFFFu;
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(dialog_);
    QObject::connect(timer, &QTimer::timeout, dialog_,
                     [this, id] { ToHandler([&] { handler_.OnTimer(id); }); });
  }
  timer->start(static_cast<int>(intervalMs));  // restarts a running timer
}

void QtWindow::KillTimer(unsigned id) {
  // Stopped, not deleted: this may run inside the timer's own tick.
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

void QtWindow::PumpMessages() {
  // A long draw shows its progress, a frame at a time: repainting the viewport at every pump
  // would cost more than the drawing itself.
  if (overlay_ && (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kProgressFrameMs)) {
    overlay_->update();
    sinceRepaint_.start();
  }
  QCoreApplication::processEvents();
}

Canvas QtWindow::GetDC() {
  return Canvas(&image_);
}

void QtWindow::ReleaseDC(Canvas&) {
  if (overlay_) overlay_->update();
  sinceRepaint_.start();
}

// --- Modal boxes --------------------------------------------------------------------------------

int QtWindow::MessageBox(const std::string& text, unsigned style) {
  const bool retryCancel = (style & 0xFu) == MB_RETRYCANCEL;
  QMessageBox box(dialog_);
  box.setWindowTitle(FromUtf8(ApplicationTitle()));
  box.setTextFormat(Qt::PlainText);
  box.setText(FromUtf8(text));
  if ((style & 0xF0u) == MB_ICONWARNING) box.setIcon(QMessageBox::Warning);
  if (retryCancel) {
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.exec();
  RestoreActivation();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Retry:
      return IDRETRY;
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Ok:
      return IDOK;
    default:
      return retryCancel ? IDCANCEL : IDOK;
  }
}

std::optional<std::string> QtWindow::OpenFileDialog(const std::string& filter) {
  // The filter's parts, split at the bars: a text shown, then its patterns, until an empty text.
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  QStringList shown;
  std::vector<QStringList> patterns;
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    QStringList list;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (!p.trimmed().isEmpty()) list.push_back(p.trimmed());
    }
    shown.push_back(parts[i]);
    patterns.push_back(list);
  }

  QFileDialog dialog(dialog_);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(QDir::currentPath());
  if (!shown.isEmpty()) {
    // The texts are shown as they are; the files listed are those of the chosen entry's patterns.
    dialog.setNameFilters(shown);
    auto apply = [&dialog, &shown, &patterns](const QString& selected) {
      const qsizetype index = std::max<qsizetype>(shown.indexOf(selected), 0);
      if (auto* model = dialog.findChild<QFileSystemModel*>()) {
        model->setNameFilters(patterns[static_cast<std::size_t>(index)]);
      }
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, apply);
    dialog.selectNameFilter(shown.front());
    apply(shown.front());
  }
  const int result = dialog.exec();
  RestoreActivation();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFile::encodeName(QFileInfo(files.front()).absoluteFilePath()).toStdString();
}

int QtWindow::RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) {
  if (dialog_ == nullptr) return -1;
  int result;
  {
    QtWindow child(dialog, handler, platform_, this);
    result = child.Run();
  }
  RestoreActivation();
  return result;
}

void QtWindow::RestoreActivation() {
  // The owner of a closed modal box gets the keyboard back, as it would from a window manager.
  if (dialog_ && dialog_->isVisible() && !dialog_->isMinimized()) dialog_->activateWindow();
}

void QtWindow::EndDialog(int result) {
  if (!endResult_) endResult_ = result;
  if (loop_) loop_->exit(0);
}

// --- Chrome -------------------------------------------------------------------------------------

void QtWindow::AppendSystemMenuSeparator() {
  systemMenu_.emplace_back(0u, std::string());
}

void QtWindow::AppendSystemMenuItem(unsigned command, const std::string& text) {
  systemMenu_.emplace_back(command, text);
}

std::unique_ptr<QMenu> QtWindow::BuildSystemMenu() {
  auto menu = std::make_unique<QMenu>(dialog_);
  auto add = [&menu](const QString& text, unsigned command) {
    QAction* action = menu->addAction(text);
    action->setData(command);
  };
  if (template_.style & WS_MINIMIZEBOX) add(QStringLiteral("最小化(&N)"), SC_MINIMIZE);
  add(QStringLiteral("閉じる(&C)\tAlt+F4"), SC_CLOSE);
  for (const auto& [command, text] : systemMenu_) {
    if (command == 0) {
      menu->addSeparator();
    } else {
      add(FromUtf8(text), command);
    }
  }
  return menu;
}

void QtWindow::OpenSystemMenu(const QPoint& globalPos) {
  if (dialog_ == nullptr) return;
  std::unique_ptr<QMenu> menu = BuildSystemMenu();
  QAction* chosen = menu->exec(globalPos);
  if (chosen == nullptr) return;
  const unsigned command = chosen->data().toUInt();
  menu.reset();
  ToHandler([&] { handler_.OnSysCommand(command); });
}

void QtWindow::SetIcons() {
  if (dialog_ == nullptr) return;
  QIcon icon;
  icon.addPixmap(IconPixmap(res::Icon32()));
  icon.addPixmap(IconPixmap(res::Icon16()));
  dialog_->setWindowIcon(icon);
}

bool QtWindow::IsIconic() {
  return dialog_ && dialog_->isMinimized();
}

void QtWindow::DefaultSysCommand(unsigned command) {
  if (dialog_ == nullptr) return;
  switch (command & 0xFFF0u) {
    case SC_MINIMIZE:
      dialog_->showMinimized();
      break;
    case SC_CLOSE:
      ToHandler([&] { handler_.OnCommand(IDCANCEL); });
      break;
    case SC_RESTORE:
      dialog_->showNormal();
      break;
    default:
      break;
  }
}

void QtWindow::GetClientSize(int& width, int& height) {
  width = dialog_ ? dialog_->width() : 0;
  height = dialog_ ? dialog_->height() : 0;
}

void QtWindow::PaintIcon(int x, int y) {
  if (painter_ == nullptr || dialog_ == nullptr) return;
  painter_->fillRect(dialog_->rect(), dialog_->palette().color(QPalette::Window));
  painter_->drawPixmap(x, y, IconPixmap(res::Icon32()));
}

bool QtWindow::OpenHelp(unsigned context) {
  const QString guide = FindGuide();
  if (guide.isEmpty()) return false;
  return QDesktopServices::openUrl(GuideUrl(guide, context));
}

// ---------------------------------------------------------------------------------------------

QtPlatform::QtPlatform() {
  // Our windows are deleted, never closed; nothing may end the event loops but EndDialog.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

int QtPlatform::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  if (QApplication::instance() == nullptr) return -1;
  QtWindow window(dialog, handler, this, nullptr);
  return window.Run();
}

QString FindGuide() {
  const QString name = QStringLiteral("korvane-guide.html");
  QStringList candidates;
  const QString exeDir = QCoreApplication::applicationDirPath();
  candidates << exeDir + QLatin1Char('/') + name
             << exeDir + QStringLiteral("/../share/korvane/") + name;
  // The source tree, for a run from the build tree: this file is platform/qt/qt_window.cpp.
  QString source = QString::fromUtf8(__FILE__);
  const QString self = QStringLiteral("platform/qt/qt_window.cpp");
  if (source.endsWith(self)) {
    source.chop(self.size());
    candidates << source + QStringLiteral("docs/") + name;
  }
  for (const QString& path : candidates) {
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable()) return info.canonicalFilePath();
  }
  return {};
}

QUrl GuideUrl(const QString& guidePath, unsigned context) {
  QUrl url = QUrl::fromLocalFile(guidePath);
  url.setFragment(QString::asprintf("0x%05X", context));
  return url;
}

}  // namespace korvane::platform::qt
