// The program's resources: dialog templates, strings, icons and version record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_template.h"
#include "res/version.h"

namespace korvane::res {

constexpr int kMainDialogId = 102;
constexpr int kAboutDialogId = 100;
constexpr int kIconGroupId = 128;
constexpr int kAboutMenuStringId = 101;
constexpr unsigned kAboutMenuCommand = 0x10;

const platform::DialogTemplate& MainDialogTemplate();
const platform::DialogTemplate& AboutDialogTemplate();

// String table; an empty string for an id that has none.
std::string LoadString(int id);

// Messages.
inline constexpr const char* kMsgFileNotFound = "ファイルが見つかりません。";
inline constexpr const char* kMsgBadFile = "指定したファイルに誤りがあります。";
inline constexpr const char* kMsgMeshReadFailed = "メッシュデータの読み込みに失敗しました。";
inline constexpr const char* kMsgHelpFailed = "ﾍﾙﾌﾟの起動に失敗しました。";
inline constexpr const char* kMsgSavePictureFailed = "画像を保存できませんでした。";
inline constexpr const char* kMsgPngEncodeFailed = "PNG 形式に変換できませんでした。";
inline constexpr const char* kMsgCopyPictureFailed =
    "画像をクリップボードにコピーできませんでした。";
// Why the picture could not be written, under kMsgSavePictureFailed and the path.
inline constexpr const char* kMsgWriteNotPermitted = "書き込みが許可されていません。";
inline constexpr const char* kMsgDiskFull = "ディスクの空き容量が足りません。";
inline constexpr const char* kMsgFolderNotFound = "保存先のフォルダーが見つかりません。";
inline constexpr const char* kMsgReadOnlyFileSystem = "保存先は読み取り専用です。";
inline constexpr const char* kMsgFolderOfThatName = "同じ名前のフォルダーがあります。";
inline constexpr const char* kMsgNameTooLong = "ファイル名が長すぎます。";

// The open-file dialog's filter: text shown, then the patterns, split at the bars.
inline constexpr const char* kOpenFileFilter =
    "対象ファイル(グレースケールBMPファイル、MS2ファイル) (*.bmp;*.ms2)|*.bmp; *.ms2|"
    "標高ラスタ(GeoTIFF、SRTM、ESRI ASCII、16ビットPNG・PGM など) "
    "(*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;*.xyz)|"
    "*.tif; *.tiff; *.hgt; *.asc; *.png; *.pgm; *.grd; *.vrt; *.dem; *.img; *.bil; *.flt; *.gtx; "
    "*.nc; *.xyz|"
    "すべてのファイル (*)|*||";
// The save dialog's filter for the picture.
inline constexpr const char* kSavePictureFilter = "PNG 画像 (*.png)|*.png||";
// The file-name box's text when the command line names no file.
inline constexpr const char* kStartFileName = "Data05.ms2";
// The name proposed for the picture when no file has been named.
inline constexpr const char* kPictureFileName = "korvane.png";

// Version record: kVersionNumber and kFileVersion come from res/version.h, made by CMake.
inline constexpr const char* kProductName = "Korvane ｱﾌﾟﾘｹｰｼｮﾝ";
inline constexpr const char* kFileDescription = "Korvane MFC ｱﾌﾟﾘｹｰｼｮﾝ";
inline constexpr const char* kInternalName = "Korvane";
inline constexpr const char* kOriginalFilename = "Korvane.EXE";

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
