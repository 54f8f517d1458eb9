#include "platform/qt/guide.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

#include "platform/qt/guide_location.h"
#include "platform/qt/qt_window.h"

namespace korvane::platform::qt {

QString FindGuide() {
  // The guide in the window's language: its file name is translated with the window's texts.
  const QString name = QCoreApplication::translate("Guide", "korvane-guide.html");
  const QString exeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString installed = QString::fromUtf8(kGuideDirFromExecutable) + QLatin1Char('/');
  const QString buildTree = QString::fromUtf8(kGuideDirInBuildTree) + QLatin1Char('/');
  const QStringList candidates{
      exeDir + name,
      exeDir + installed + name,
      exeDir + buildTree + name,
      exeDir + QStringLiteral("../") + buildTree + name,
  };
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

bool QtWindow::OpenHelp(unsigned context) {
  const QString guide = FindGuide();
  if (guide.isEmpty()) return false;
  return QDesktopServices::openUrl(GuideUrl(guide, context));
}

}  // namespace korvane::platform::qt
