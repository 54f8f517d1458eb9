#include "platform/qt/guide.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>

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

// The guide is shown in a window of the viewer's own, not handed to a browser: whatever the
// viewer starts would run under its network filter (platform/sandbox.h) for its whole life.
// Links to other sites are not followed. The window belongs to the dialog that asked, so that a
// modal dialog does not block it, and goes with it.
bool QtWindow::OpenHelp(unsigned context) {
  const QString guide = FindGuide();
  if (guide.isEmpty()) return false;
  static QPointer<QTextBrowser> browser;
  if (browser == nullptr || browser->parentWidget() != widget()) {
    delete browser;
    browser = new QTextBrowser(widget());
    browser->setWindowFlag(Qt::Window);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setOpenExternalLinks(false);
    browser->setOpenLinks(true);
    browser->resize(720, 640);
  }
  browser->setSource(GuideUrl(guide, context));
  browser->setWindowTitle(browser->documentTitle());
  browser->show();
  browser->raise();
  browser->activateWindow();
  return true;
}

}  // namespace korvane::platform::qt
