/*
 * Runs the window's message box and open-file dialog, each blocking in exec() until the user
 * answers. Both are children of the window's dialog widget, and both call RestoreActivation() once
 * exec() returns, whatever the answer. Message styles and filter strings are translated to Qt's
 * terms on the way in, and buttons and paths back to the caller's on the way out.
 */
#include "platform/qt/modal_boxes.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/app_title.h"
#include "platform/qt/dialog_widget.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/translation.h"

namespace korvane::platform::qt {

QStringList FileDialogNameFilters(const std::string& filter) {
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Takes parts in pairs and stops at an empty text: "A|*.a||" splits into "A", "*.a" and two
  // empty parts, so the pass at i = 2 ends the loop. A last text without a partner is dropped.
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    QStringList patterns;
    for (const QString& part : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString pattern = part.trimmed();
      if (pattern.isEmpty()) continue;
      for (const QString& spelling : {pattern.toLower(), pattern.toUpper()}) {
        // A pattern without letters, such as "*.*", has one spelling and is listed once.
        if (!patterns.contains(spelling)) patterns.push_back(spelling);
      }
    }
    if (patterns.isEmpty()) patterns.push_back(QStringLiteral("*"));
    const QString shown = Translated("FileDialog", parts[i].toStdString());
    filters.push_back(shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')'));
  }
  return filters;
}

int QtWindow::MessageBox(const std::string& text, unsigned style) {
  // The low four bits of style choose the buttons and the next four the icon; any button set other
  // than retry/cancel gets a lone OK.
  const bool retryCancel = (style & 0xFu) == MB_RETRYCANCEL;
  QMessageBox box(dialog_);
  box.setWindowTitle(FromUtf8(ApplicationTitle()));
  box.setTextFormat(Qt::PlainText);
  box.setText(TranslatedLines("Message", text));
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
      // Reached when no standard button was clicked; a retry box then counts as cancelled, so a
      // caller does not retry unasked.
      return retryCancel ? IDCANCEL : IDOK;
  }
}

std::optional<std::string> QtWindow::OpenFileDialog(const std::string& filter) {
  QFileDialog dialog(dialog_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(QDir::currentPath());
  const QStringList filters = FileDialogNameFilters(filter);
  if (!filters.isEmpty()) {
    // The texts already name their patterns: the pattern list added for the dialog stays hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
  }
  const int result = dialog.exec();
  // Comes before the result is tested, so a cancelled dialog restores the activation too.
  RestoreActivation();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // An absolute path stays valid if the current directory changes later; encodeName gives the
  // bytes that file calls expect.
  return QFile::encodeName(QFileInfo(files.front()).absoluteFilePath()).toStdString();
}

}  // namespace korvane::platform::qt
