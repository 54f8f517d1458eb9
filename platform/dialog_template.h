// A dialog template as data: the window and its controls, placed in dialog units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// Window and control styles, with the values the templates were written in.
enum : std::uint32_t {
  WS_POPUP = 0x80000000u,
  WS_CHILD = 0x40000000u,
  WS_VISIBLE = 0x10000000u,
  WS_DISABLED = 0x08000000u,
  WS_CAPTION = 0x00C00000u,
  WS_BORDER = 0x00800000u,
  WS_SYSMENU = 0x00080000u,
  WS_GROUP = 0x00020000u,
  WS_TABSTOP = 0x00010000u,
  WS_MINIMIZEBOX = 0x00020000u,  // on a top-level window
  WS_MAXIMIZEBOX = 0x00010000u,  // on a top-level window
  DS_SETFONT = 0x40u,
  DS_MODALFRAME = 0x80u,
  WS_EX_APPWINDOW = 0x00040000u,
  ES_AUTOHSCROLL = 0x80u,
  ES_READONLY = 0x800u,
  SBS_HORZ = 0x0u,
  SBS_VERT = 0x1u,
  SS_ICON = 0x3u,
  SS_BLACKFRAME = 0x7u,
  SS_NOPREFIX = 0x80u,
  BS_DEFPUSHBUTTON = 0x1u,
};

enum class ControlKind {
  kEdit,
  kPushButton,
  kDefPushButton,
  kAutoCheckBox,
  kAutoRadioButton,
  kGroupBox,
  kScrollBar,
  kStaticFrame,
  kStaticText,
  kStaticIcon,
};

struct ControlTemplate {
  ControlKind kind;
  int id;                   // -1 for statics
  std::string text;         // UTF-8
  int x, y, width, height;  // dialog units
  std::uint32_t style;      // beyond WS_CHILD | WS_VISIBLE
};

struct DialogTemplate {
  int resourceId;
  std::string caption;      // UTF-8
  int x, y, width, height;  // dialog units
  std::uint32_t style;
  std::uint32_t exStyle;
  int fontPoints;
  std::string fontName;  // the template's own font name
  std::vector<ControlTemplate> controls;
};

// Dialog units to client pixels with fixed base units of 7 by 12 pixels.
inline int DluToPixelX(int dlu) {
  return (dlu * 7 + 2) / 4;
}
inline int DluToPixelY(int dlu) {
  return (dlu * 12 + 4) / 8;
}

}  // namespace korvane::platform
