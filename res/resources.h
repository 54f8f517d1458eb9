// The program's resources: dialog templates, strings, icons and version record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "res/translatable.h"
#include "res/version.h"

namespace korvane::res {

constexpr int kMainDialogId = 102;
constexpr int kAboutDialogId = 100;
constexpr int kAboutMenuStringId = 101;
constexpr unsigned kAboutMenuCommand = 0x10;

const platform::DialogTemplate& MainDialogTemplate();
const platform::DialogTemplate& AboutDialogTemplate();

// String table; an empty string for an id that has none.
std::string LoadString(int id);

// Messages.
inline constexpr const char* kMsgFileNotFound = KORVANE_TR("Message", "ファイルが見つかりません。");
inline constexpr const char* kMsgBadFile =
    KORVANE_TR("Message", "指定したファイルに誤りがあります。");
inline constexpr const char* kMsgMeshReadFailed =
    KORVANE_TR("Message", "メッシュデータの読み込みに失敗しました。");
inline constexpr const char* kMsgHelpFailed = KORVANE_TR("Message", "ﾍﾙﾌﾟの起動に失敗しました。");
inline constexpr const char* kMsgSavePictureFailed =
    KORVANE_TR("Message", "画像を保存できませんでした。");
inline constexpr const char* kMsgPngEncodeFailed =
    KORVANE_TR("Message", "PNG 形式に変換できませんでした。");
inline constexpr const char* kMsgCopyPictureFailed =
    KORVANE_TR("Message", "画像をクリップボードにコピーできませんでした。");
// Why the picture could not be written, under kMsgSavePictureFailed and the path.
inline constexpr const char* kMsgWriteNotPermitted =
    KORVANE_TR("Message", "書き込みが許可されていません。");
inline constexpr const char* kMsgDiskFull =
    KORVANE_TR("Message", "ディスクの空き容量が足りません。");
inline constexpr const char* kMsgFolderNotFound =
    KORVANE_TR("Message", "保存先のフォルダーが見つかりません。");
inline constexpr const char* kMsgReadOnlyFileSystem =
    KORVANE_TR("Message", "保存先は読み取り専用です。");
inline constexpr const char* kMsgFolderOfThatName =
    KORVANE_TR("Message", "同じ名前のフォルダーがあります。");
inline constexpr const char* kMsgNameTooLong = KORVANE_TR("Message", "ファイル名が長すぎます。");

// The picture's right-click menu.
inline constexpr const char* kMenuFitZoom = KORVANE_TR("PictureMenu", "全体を表示\tF");

// The open-file dialog's filter: text shown, then the patterns, split at the bars.
inline constexpr const char* kOpenFileFilter =
    KORVANE_TR("FileDialog", "対象ファイル(グレースケールBMPファイル、MS2ファイル) (*.bmp;*.ms2)")
    "|*.bmp; *.ms2|"
    KORVANE_TR("FileDialog",
               "標高ラスタ(GeoTIFF、SRTM、ESRI ASCII、16ビットPNG・PGM など) "
               "(*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;"
               "*.nc;*.xyz)")
    "|*.tif; *.tiff; *.hgt; *.asc; *.png; *.pgm; *.grd; *.vrt; *.dem; *.img; *.bil; *.flt; *.gtx; "
    "*.nc; *.xyz|"
    KORVANE_TR("FileDialog", "すべてのファイル (*)") "|*||";
// The save dialog's filter for the picture.
inline constexpr const char* kSavePictureFilter =
    KORVANE_TR("FileDialog", "PNG 画像 (*.png)") "|*.png||";
// The colour file chooser's filter (the picture menu's "open colour file" item).
inline constexpr const char* kColourFileFilter =
    KORVANE_TR("FileDialog", "カラーファイル (*.txt;*.clr)") "|*.txt; *.clr|"
    KORVANE_TR("FileDialog", "すべてのファイル (*)") "|*||";
// A colour file that cannot be read; the file, its line and the reason follow.
inline constexpr const char* kMsgColourFileFailed =
    KORVANE_TR("Message", "カラーファイルを読み込めませんでした。");

// The picture's right-click menu: its commands (received through OnCommand) and texts. The
// presets are items kMenuColourPreset + their index, shown by their names.
constexpr int kMenuColourNone = 0x8100;
constexpr int kMenuColourFile = 0x8101;
constexpr int kMenuHillshade = 0x8102;
constexpr int kMenuLegend = 0x8103;
constexpr int kMenuColourPreset = 0x8110;
inline constexpr const char* kMenuTextColourNone = KORVANE_TR("PictureMenu", "配色なし");
inline constexpr const char* kMenuTextColourFile =
    KORVANE_TR("PictureMenu", "カラーファイルを開く…");
inline constexpr const char* kMenuTextHillshade = KORVANE_TR("PictureMenu", "陰影");
inline constexpr const char* kMenuTextLegend = KORVANE_TR("PictureMenu", "凡例");

// The file-name box's text when the command line names no file.
inline constexpr const char* kStartFileName = "Data05.ms2";
// The name proposed for the picture when no file has been named.
inline constexpr const char* kPictureFileName = "korvane.png";

// Icon group 128: 16-colour images as palette indices, row 0 at the top.
struct IconImage {
  int size;                           // width and height
  std::vector<std::uint8_t> indices;  // size * size entries, 0 .. 15
};
const std::vector<std::uint32_t>& IconPalette();  // 16 entries, 0xAARRGGBB (index 0 transparent)
const IconImage& Icon32();
const IconImage& Icon16();
// The same picture drawn at any size of 16 or more: the one source of every icon file.
IconImage IconOfSize(int size);

}  // namespace korvane::res
