/*
 * Supplies the layouts of the main and about dialogs as constant tables, and the string table's
 * text by id. Each layout is built when it is first asked for and then handed out by const
 * reference, so all callers share one object that they cannot change through it. The tables hold
 * only positions, styles, ids and source texts; what a control does is decided elsewhere, by the
 * id it carries here. Strings, in contrast, are returned by value.
 */
#include "res/control_ids.h"
#include "res/resources.h"
#include "res/translatable.h"

namespace korvane::res {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using namespace platform;  // style constants

// The order of the control entries matters as well as their contents. In a Windows dialog template
// it is the tab order, and WS_GROUP opens a group that lasts until the next entry with WS_GROUP:
// kRadioPlanView has none, so it belongs to the group begun at kRadioElevationView, and a control
// inserted between them would join it. Those two views, the side view and the elevation and
// azimuth scroll bars start disabled, so they take no input until they are enabled. Entries with
// id -1 share that id and cannot be told apart by it.
const DialogTemplate& MainDialogTemplate() {
  // Positions and sizes are in dialog units, not pixels. The exit button ends at 438 + 26 = 464 of
  // 471 across and 306 + 14 = 320 of 327 down, leaving a margin of 7 both ways. The kStaticFrame
  // entry, 360 x 296 at (7, 7), is the picture's frame; res/viewport.h gives that area in pixels,
  // so a change to one calls for a change to the other.
  static const DialogTemplate dialog{
      kMainDialogId,
      KORVANE_TR("Dialog", "Vandrel\u3000Version 1.22   ---QUORBEL---"),
      0,
      0,
      471,
      327,
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
          DS_MODALFRAME | DS_SETFONT,
      WS_EX_APPWINDOW,
      9,
      "ＭＳ Ｐゴシック",
      {
          {ControlKind::kEdit, kEditFileName, "", 387, 7, 77, 14,
           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
          {ControlKind::kPushButton, kButtonDisplay, KORVANE_TR("Dialog", "表示"), 388, 35, 28, 14,
           WS_TABSTOP},
          {ControlKind::kAutoCheckBox, kCheckAutoRefresh, KORVANE_TR("Dialog", "自動表示更新"), 391,
           53, 57, 10, WS_TABSTOP},
          {ControlKind::kAutoCheckBox, kCheckAutoRotate, KORVANE_TR("Dialog", "自動回転"), 391, 66,
           43, 10, WS_TABSTOP},
          {ControlKind::kAutoCheckBox, kCheckWater, KORVANE_TR("Dialog", "水面表示"), 391, 105, 43,
           10, WS_TABSTOP},
          {ControlKind::kAutoRadioButton, kRadioIsometric, KORVANE_TR("Dialog", "アイソメ図"), 396,
           177, 46, 10, WS_GROUP},
          {ControlKind::kAutoRadioButton, kRadioElevationView, KORVANE_TR("Dialog", "立面図"), 396,
           190, 37, 10, WS_GROUP | WS_DISABLED},
          {ControlKind::kAutoRadioButton, kRadioPlanView, KORVANE_TR("Dialog", "平面図"), 396, 203,
           37, 10, WS_DISABLED},
          {ControlKind::kAutoRadioButton, kRadioSideView, KORVANE_TR("Dialog", "側面図"), 396, 216,
           37, 10, WS_GROUP | WS_TABSTOP | WS_DISABLED},
          {ControlKind::kGroupBox, -1, KORVANE_TR3("Dialog", "表示", "group box"), 389, 165, 71, 66,
           0},
          {ControlKind::kScrollBar, kScrollZoom, "", 421, 235, 43, 14, SBS_HORZ},
          {ControlKind::kPushButton, kButtonZoomReset, KORVANE_TR("Dialog", "拡大率"), 386, 235, 30,
           14, WS_TABSTOP},
          {ControlKind::kPushButton, kButtonZoomIn, KORVANE_TR("Dialog", "拡大"), 406, 252, 26, 14,
           WS_TABSTOP},
          {ControlKind::kPushButton, kButtonZoomOut, KORVANE_TR("Dialog", "縮小"), 438, 252, 26, 14,
           WS_TABSTOP},
          {ControlKind::kScrollBar, kScrollEmphasis, "", 421, 271, 43, 14, SBS_HORZ},
          {ControlKind::kPushButton, kButtonEmphasisReset, KORVANE_TR("Dialog", "強調率"), 386, 271,
           30, 14, WS_TABSTOP},
          {ControlKind::kPushButton, kButtonEmphasisUp, KORVANE_TR("Dialog", "強"), 406, 288, 26,
           14, WS_TABSTOP},
          {ControlKind::kPushButton, kButtonEmphasisDown, KORVANE_TR("Dialog", "弱"), 438, 288, 26,
           14, WS_TABSTOP},
          {ControlKind::kScrollBar, kScrollElevation, "", 370, 45, 10, 217, SBS_VERT | WS_DISABLED},
          {ControlKind::kPushButton, kButtonTiltUp, KORVANE_TR("Dialog", "上"), 370, 7, 11, 36,
           WS_TABSTOP},
          {ControlKind::kPushButton, kButtonTiltDown, KORVANE_TR("Dialog", "下"), 370, 266, 11, 36,
           WS_TABSTOP},
          {ControlKind::kScrollBar, kScrollAzimuth, "", 36, 306, 304, 14, SBS_HORZ | WS_DISABLED},
          {ControlKind::kPushButton, kButtonRotateLeft, KORVANE_TR("Dialog", "左回転"), 7, 306, 25,
           14, WS_TABSTOP},
          {ControlKind::kPushButton, kButtonRotateRight, KORVANE_TR("Dialog", "右回転"), 342, 306,
           25, 14, WS_TABSTOP},
          {ControlKind::kDefPushButton, kIdOk, KORVANE_TR("Dialog", "終了"), 438, 306, 26, 14,
           WS_TABSTOP},
          {ControlKind::kStaticFrame, -1, "", 7, 7, 360, 296, SS_BLACKFRAME},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "MS2/グレースケールのBMP"), 384, 24,
           83, 8, WS_GROUP},
          {ControlKind::kPushButton, kButtonSelectFile, KORVANE_TR("Dialog", "ファイル選択"), 418,
           35, 46, 14, WS_TABSTOP},
          {ControlKind::kAutoCheckBox, kCheckGradient, KORVANE_TR("Dialog", "グラデーション表示"),
           391, 79, 72, 10, WS_TABSTOP},
          {ControlKind::kEdit, kEditAzimuth, "", 441, 134, 23, 12,
           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY},
          {ControlKind::kAutoCheckBox, kCheckHiddenLines, KORVANE_TR("Dialog", "簡易隠線表示"), 391,
           92, 57, 10, WS_TABSTOP},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "方位角："), 416, 136, 25, 8,
           WS_GROUP},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "再描画タイミング："), 387, 153, 52,
           8, WS_GROUP},
          {ControlKind::kEdit, kEditRedrawTiming, "", 441, 150, 23, 14,
           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "メッシュ"), 388, 120, 23, 8,
           WS_GROUP},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "ｘ"), 436, 120, 8, 8, WS_GROUP},
          {ControlKind::kEdit, kEditMeshX, "", 412, 117, 20, 14,
           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY},
          {ControlKind::kEdit, kEditMeshY, "", 443, 117, 20, 14,
           WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY},
      }};
  return dialog;
}

// Uses kIdOk for its button, as the main dialog does for its exit button, so a handler must know
// which dialog the command came from. "OK" is not wrapped in KORVANE_TR, so lupdate does not
// collect it here.
const DialogTemplate& AboutDialogTemplate() {
  static const DialogTemplate dialog{
      kAboutDialogId,
      KORVANE_TR("Dialog", "Korvaneのﾊﾞｰｼﾞｮﾝ情報"),
      0,
      0,
      235,
      55,
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      0,
      9,
      "ＭＳ Ｐゴシック",
      {
          {ControlKind::kStaticIcon, -1, "", 11, 17, 20, 20, SS_ICON},
          {ControlKind::kStaticText, -1, kAboutVersionText, 40, 10, 119, 8, SS_NOPREFIX | WS_GROUP},
          {ControlKind::kStaticText, -1, KORVANE_TR("Dialog", "高さデータ ビューア"), 40, 25, 119,
           8, WS_GROUP},
          {ControlKind::kDefPushButton, kIdOk, "OK", 178, 7, 50, 14,
           BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
      }};
  return dialog;
}

// A new string id needs its own case here; without one the caller gets an empty string and no
// error.
std::string LoadString(int id) {
  switch (id) {
    case kAboutMenuStringId:
      // In menu text the & is not shown as such: it makes the letter after it, here A, the item's
      // access key. A translation needs its own.
      return KORVANE_TR("SystemMenu", "Korvane のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    // Ids of other resources end here too: 100 and 102 name dialogs, whose captions are in the
    // templates above.
    default:
      return {};
  }
}

}  // namespace korvane::res
