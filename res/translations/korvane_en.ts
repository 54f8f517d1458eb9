<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>Dialog</name>
    <message>
        <source>表示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>自動表示更新</source>
        <translation>Auto refresh</translation>
    </message>
    <message>
        <source>自動回転</source>
        <translation>Auto rotate</translation>
    </message>
    <message>
        <source>水面表示</source>
        <translation>Water</translation>
    </message>
    <message>
        <source>アイソメ図</source>
        <translation>Isometric</translation>
    </message>
    <message>
        <source>立面図</source>
        <translation>Front</translation>
    </message>
    <message>
        <source>平面図</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>側面図</source>
        <translation>Side</translation>
    </message>
    <message>
        <source>表示</source>
        <comment>group box</comment>
        <translation>View</translation>
    </message>
    <message>
        <source>拡大率</source>
        <translation>Zoom 1:1</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>強調率</source>
        <translation>Emphasis 1:1</translation>
    </message>
    <message>
        <source>強</source>
        <translation>More</translation>
    </message>
    <message>
        <source>弱</source>
        <translation>Less</translation>
    </message>
    <message>
        <source>上</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>下</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>左回転</source>
        <translation>Turn left</translation>
    </message>
    <message>
        <source>右回転</source>
        <translation>Turn right</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>MS2/グレースケールのBMP</source>
        <translation>MS2/grayscale BMP</translation>
    </message>
    <message>
        <source>ファイル選択</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>グラデーション表示</source>
        <translation>Gradient</translation>
    </message>
    <message>
        <source>簡易隠線表示</source>
        <translation>Hidden lines</translation>
    </message>
    <message>
        <source>方位角：</source>
        <translation>Azimuth:</translation>
    </message>
    <message>
        <source>再描画タイミング：</source>
        <translation>Redraw interval (ms):</translation>
    </message>
    <message>
        <source>メッシュ</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>ｘ</source>
        <translation>×</translation>
    </message>
    <message>
        <source>Korvaneのﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About Korvane</translation>
    </message>
    <message>
        <source>高さデータ ビューア</source>
        <translation>Height data viewer</translation>
    </message>
    <message>
        <source>Vandrel&#x3000;Version 1.22   ---QUORBEL---</source>
        <translation>Vandrel Version 1.22   ---QUORBEL---</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>対象ファイル(グレースケールBMPファイル、MS2ファイル) (*.bmp;*.ms2)</source>
        <translation>Height files (grayscale BMP, MS2) (*.bmp;*.ms2)</translation>
    </message>
    <message>
        <source>標高ラスタ(GeoTIFF、SRTM、ESRI ASCII、16ビットPNG・PGM など) (*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;*.xyz)</source>
        <translation>Elevation rasters (GeoTIFF, SRTM, ESRI ASCII, 16-bit PNG and PGM and more) (*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;*.xyz)</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>PNG 画像 (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>カラーファイル (*.txt;*.clr)</source>
        <translation>Colour files (*.txt;*.clr)</translation>
    </message>
</context>
<context>
    <name>Guide</name>
    <message>
        <source>korvane-guide.html</source>
        <translation>korvane-guide.en.html</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>ファイルが見つかりません。</source>
        <translation>The file was not found.</translation>
    </message>
    <message>
        <source>指定したファイルに誤りがあります。</source>
        <translation>The file you named contains errors.</translation>
    </message>
    <message>
        <source>メッシュデータの読み込みに失敗しました。</source>
        <translation>The grid data could not be read.</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟの起動に失敗しました。</source>
        <translation>The help could not be opened.</translation>
    </message>
    <message>
        <source>画像を保存できませんでした。</source>
        <translation>The picture could not be saved.</translation>
    </message>
    <message>
        <source>PNG 形式に変換できませんでした。</source>
        <translation>The picture could not be converted to PNG.</translation>
    </message>
    <message>
        <source>画像をクリップボードにコピーできませんでした。</source>
        <translation>The picture could not be copied to the clipboard.</translation>
    </message>
    <message>
        <source>書き込みが許可されていません。</source>
        <translation>You are not allowed to write there.</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません。</source>
        <translation>There is not enough free space on the disk.</translation>
    </message>
    <message>
        <source>保存先のフォルダーが見つかりません。</source>
        <translation>The folder to save in was not found.</translation>
    </message>
    <message>
        <source>保存先は読み取り専用です。</source>
        <translation>The place to save in is read-only.</translation>
    </message>
    <message>
        <source>同じ名前のフォルダーがあります。</source>
        <translation>A folder of that name already exists.</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます。</source>
        <translation>The file name is too long.</translation>
    </message>
    <message>
        <source>カラーファイルを読み込めませんでした。</source>
        <translation>The colour file could not be read.</translation>
    </message>
</context>
<context>
    <name>PictureMenu</name>
    <message>
        <source>配色なし</source>
        <translation>No colour map</translation>
    </message>
    <message>
        <source>カラーファイルを開く…</source>
        <translation>Open colour file…</translation>
    </message>
    <message>
        <source>陰影</source>
        <translation>Hillshade</translation>
    </message>
    <message>
        <source>凡例</source>
        <translation>Legend</translation>
    </message>
</context>
<context>
    <name>PictureMenu</name>
    <message>
        <source>全体を表示	F</source>
        <translation>Fit to view	F</translation>
    </message>
</context>
<context>
    <name>SystemMenu</name>
    <message>
        <source>Korvane のﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>&amp;About Korvane...</translation>
    </message>
    <message>
        <source>最小化(&amp;N)</source>
        <translation>Mi&amp;nimize</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)	Alt+F4</source>
        <translation>&amp;Close	Alt+F4</translation>
    </message>
</context>
</TS>
