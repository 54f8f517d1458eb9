// The viewport of the main dialog: the black-framed area of template 102 into which the picture
// is drawn, in client pixels, at the window's first size; it grows with the window (the dialog's
// ui::ViewportOf). The dialog draws into it; a backend shows it.
#pragma once

namespace korvane::res {

constexpr int kViewportLeft = 13;
constexpr int kViewportTop = 12;
constexpr int kViewportWidth = 630;
constexpr int kViewportHeight = 442;

}  // namespace korvane::res
