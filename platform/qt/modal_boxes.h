// The modal boxes a window owns: message boxes and the open-file dialog.
#pragma once

#include <QStringList>
#include <string>

namespace korvane::platform::qt {

// The open-file dialog's name filters for a filter string of bar-separated pairs, a text shown
// and its semicolon-separated patterns, ended by an empty text:
// "Meshes (*.ms2)|*.ms2; *.bmp||" gives "Meshes (*.ms2) (*.ms2 *.MS2 *.bmp *.BMP)". Each pattern
// comes in its lower- and upper-case spelling for dialogs that match case-sensitively; an entry
// without patterns lists every file. The dialog shows the text alone.
QStringList FileDialogNameFilters(const std::string& filter);

}  // namespace korvane::platform::qt
