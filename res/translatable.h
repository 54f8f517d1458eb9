// Marks the texts that a backend shows translated. The texts stay the program's own (Japanese);
// a backend translates each one where it shows it, in the context named here:
//   "Dialog"      dialog captions and control texts (a group box's with the disambiguation
//                 "group box", since the same word names a button)
//   "Message"     each line of a message box
//   "FileDialog"  the shown text of each filter of the open and save dialogs
//   "SystemMenu"  the items of the system menu
//   "PictureMenu" the items of the picture's right-click menu
// The macros give the text unchanged; Qt's lupdate reads them as QT_TRANSLATE_NOOP and
// QT_TRANSLATE_NOOP3 (-tr-function-alias, see CMakeLists.txt), so the contexts are literals.
#pragma once

#define KORVANE_TR(context, text) text
#define KORVANE_TR3(context, text, disambiguation) text
