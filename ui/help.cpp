/*
 * Adds the dialog's template id to the context base, so id 102 opens context 0x20066.
 */
#include "ui/help.h"

#include "res/resources.h"

namespace korvane::ui {

void ShowHelp(platform::Window& window, int dialogTemplateId) {
  const unsigned context = kHelpContextBase + static_cast<unsigned>(dialogTemplateId);
  if (!window.OpenHelp(context)) {
    window.MessageBox(res::kMsgHelpFailed, platform::MB_OK | platform::MB_ICONWARNING);
  }
}

}  // namespace korvane::ui
