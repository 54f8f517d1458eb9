// Room for translated texts. The template's geometry fits the original Japanese texts; a text
// that a translation makes longer gets the room it needs at the window's first size. A window
// whose texts are all the template's (the Japanese one) keeps the template's geometry exactly.
#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

#include "platform/qt/dialog_widget.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_window.h"

namespace korvane::platform::qt {

namespace {

QString ShownText(const QWidget* w) {
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  return {};
}

// The width a control needs to show its whole text on one line.
int NeededWidth(const QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  if (qobject_cast<const QPushButton*>(w)) {
    // The text and the bevel's margins (a push button's size hint adds a minimum width).
    const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                       2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
    return metrics.horizontalAdvance(QString(ShownText(w)).remove(QLatin1Char('&'))) + margin;
  }
  if (auto* box = qobject_cast<const QGroupBox*>(w)) {
    return metrics.horizontalAdvance(box->title()) + 4 * metrics.averageCharWidth();
  }
  return w->sizeHint().width();
}

bool SameRow(const QRect& a, const QRect& b) {
  return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// Paints a push button with its text turned a quarter, reading upwards: a tall narrow button
// whose text does not fit across.
class TurnedText : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || event->type() != QEvent::Paint) return false;
    QPainter painter(button);
    QStyleOptionButton option;
    option.initFrom(button);
    if (button->isDown()) option.state |= QStyle::State_Sunken;
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);
    painter.translate(0, button->height());
    painter.rotate(-90);
    painter.setPen(button->palette().color(
        button->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRect(0, 0, button->height(), button->width()), Qt::AlignCenter,
                     QString(button->text()).remove(QLatin1Char('&')));
    return true;
  }
};

}  // namespace

void QtWindow::FitTranslatedTexts() {
  std::vector<bool> translated(controls_.size());
  bool any = false;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    translated[i] = ShownText(controls_[i]) != FromUtf8(template_.controls[i].text);
    any = any || translated[i];
  }
  if (!any) return;
  auto shortOf = [&](std::size_t i) {
    return translated[i] ? NeededWidth(controls_[i]) - controls_[i]->width() : 0;
  };

  // 1. A tall narrow button turns a text that does not fit across.
  TurnedText* turned = nullptr;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    auto* button = qobject_cast<QPushButton*>(controls_[i]);
    if (button == nullptr || button->height() <= button->width() || shortOf(i) <= 0) continue;
    if (turned == nullptr) turned = new TurnedText(dialog_);
    button->installEventFilter(turned);
  }

  // 2. A button beside a scroll bar in its row takes the room it lacks from the bar, down to a
  //    bar as long as it is thick.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    auto* button = qobject_cast<QPushButton*>(controls_[i]);
    if (button == nullptr || button->height() > button->width() || shortOf(i) <= 0) continue;
    const QRect b = button->geometry();
    for (QWidget* w : controls_) {
      auto* bar = qobject_cast<QScrollBar*>(w);
      if (bar == nullptr || bar->orientation() != Qt::Horizontal || !SameRow(b, bar->geometry()))
        continue;
      QRect r = bar->geometry();
      const bool barRight = r.left() > b.right() && r.left() - b.right() <= b.height();
      const bool barLeft = r.right() < b.left() && b.left() - r.right() <= b.height();
      if (!barRight && !barLeft) continue;
      const int take = std::min(shortOf(i), r.width() - r.height());
      if (take <= 0) continue;
      if (barRight) {
        button->setGeometry(b.adjusted(0, 0, take, 0));
        bar->setGeometry(r.adjusted(take, 0, 0, 0));
      } else {
        button->setGeometry(b.adjusted(-take, 0, 0, 0));
        bar->setGeometry(r.adjusted(0, 0, -take, 0));
      }
      break;
    }
  }

  // 3. The controls column right of the viewport (past the frame and the tall narrow controls
  //    beside it) widens evenly by the factor that its most cramped text needs, and the window
  //    with it. A control with nothing after it in its row may also use the room up to the
  //    column's edge, or to the edge of the group box around it.
  int columnLeft = -1;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (template_.controls[i].kind == ControlKind::kStaticFrame) {
      columnLeft = std::max(columnLeft, controls_[i]->geometry().right() + 1);
    }
  }
  if (columnLeft < 0) return;
  for (QWidget* w : controls_) {
    if (w->x() >= columnLeft && w->height() > w->width()) {
      columnLeft = std::max(columnLeft, w->geometry().right() + 1);
    }
  }
  std::vector<std::size_t> column;
  int columnRight = columnLeft;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i]->x() < columnLeft) continue;
    column.push_back(i);
    columnRight = std::max(columnRight, controls_[i]->geometry().right() + 1);
  }
  // Where the room of a control ends: the next control in its row, the group box around it or
  // the column's edge.
  auto roomEnd = [&](std::size_t i) {
    const QRect c = controls_[i]->geometry();
    int end = columnRight;
    for (std::size_t j : column) {
      const QRect d = controls_[j]->geometry();
      if (j == i || !SameRow(c, d)) continue;
      if (d.left() > c.left() && d.left() >= c.right() - 1) end = std::min(end, d.left() - 2);
      if (d.left() < c.left() && d.right() > c.right()) end = std::min(end, d.right() - 4);
    }
    return std::max(end, c.right() + 1);
  };
  double scale = 1.0;
  for (std::size_t i : column) {
    if (!translated[i]) continue;
    const int room = roomEnd(i) - controls_[i]->x();
    scale = std::max(scale, static_cast<double>(NeededWidth(controls_[i])) / room);
  }
  if (scale <= 1.0) return;
  std::vector<int> ends(controls_.size());
  for (std::size_t i : column) ends[i] = roomEnd(i);
  auto scaled = [&](int x) {
    return columnLeft + static_cast<int>(std::ceil((x - columnLeft) * scale));
  };
  for (std::size_t i : column) {
    QWidget* w = controls_[i];
    const QRect c = w->geometry();
    const int left = scaled(c.left());
    int width = scaled(c.right() + 1) - left;
    if (translated[i]) width = std::max(width, std::min(NeededWidth(w), scaled(ends[i]) - left));
    w->setGeometry(left, c.top(), width, c.height());
  }
  const int wider = scaled(columnRight) - columnRight;
  image_.Resize(image_.width + wider, image_.height);
  SetFirstSize();
}

}  // namespace korvane::platform::qt
