/*
 * Acts on the About box's commands through the window pointer that OnInitDialog stores, so that
 * call has to come first; OK and Cancel both end the dialog with their own id as its result.
 */
#include "app/about_dialog.h"

#include "res/resources.h"
#include "ui/help.h"

namespace korvane::app {

void AboutDialog::OnCommand(int id) {
  switch (id) {
    case platform::IDOK:
    case platform::IDCANCEL:
      window_->EndDialog(id);
      break;
    case platform::kCommandHelp:
      ui::ShowHelp(*window_, res::kAboutDialogId);
      break;
    default:
      break;
  }
}

void AboutDialog::OnSysCommand(unsigned command) {
  window_->DefaultSysCommand(command);
}

void AboutDialog::OnPaint() {
  window_->DefaultPaint();
}

void RunAboutBox(platform::Window& owner) {
  AboutDialog about;
  owner.RunModalChild(res::AboutDialogTemplate(), about);
}

}  // namespace korvane::app
