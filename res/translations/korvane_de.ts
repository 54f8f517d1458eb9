<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="ja_JP">
<context>
    <name>Dialog</name>
    <message>
        <source>表示</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>自動表示更新</source>
        <translation>Automatisch aktualisieren</translation>
    </message>
    <message>
        <source>自動回転</source>
        <translation>Automatisch drehen</translation>
    </message>
    <message>
        <source>水面表示</source>
        <translation>Wasser</translation>
    </message>
    <message>
        <source>アイソメ図</source>
        <translation>Isometrisch</translation>
    </message>
    <message>
        <source>立面図</source>
        <translation>Vorderansicht</translation>
    </message>
    <message>
        <source>平面図</source>
        <translation>Draufsicht</translation>
    </message>
    <message>
        <source>側面図</source>
        <translation>Seitenansicht</translation>
    </message>
    <message>
        <source>表示</source>
        <comment>group box</comment>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>拡大率</source>
        <translation>Zoom 1:1</translation>
    </message>
    <message>
        <source>拡大</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>縮小</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>強調率</source>
        <translation>Überhöhung 1:1</translation>
    </message>
    <message>
        <source>強</source>
        <translation>Mehr</translation>
    </message>
    <message>
        <source>弱</source>
        <translation>Weniger</translation>
    </message>
    <message>
        <source>上</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>下</source>
        <translation>Runter</translation>
    </message>
    <message>
        <source>左回転</source>
        <translation>Links drehen</translation>
    </message>
    <message>
        <source>右回転</source>
        <translation>Rechts drehen</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>MS2/グレースケールのBMP</source>
        <translation>MS2/Graustufen-BMP</translation>
    </message>
    <message>
        <source>ファイル選択</source>
        <translation>Öffnen…</translation>
    </message>
    <message>
        <source>グラデーション表示</source>
        <translation>Farbverlauf</translation>
    </message>
    <message>
        <source>簡易隠線表示</source>
        <translation>Verdeckte Linien</translation>
    </message>
    <message>
        <source>方位角：</source>
        <translation>Azimut:</translation>
    </message>
    <message>
        <source>再描画タイミング：</source>
        <translation>Neuzeichnen alle (ms):</translation>
    </message>
    <message>
        <source>メッシュ</source>
        <translation>Gitter</translation>
    </message>
    <message>
        <source>ｘ</source>
        <translation>×</translation>
    </message>
    <message>
        <source>Korvaneのﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>Über Korvane</translation>
    </message>
    <message>
        <source>高さデータ ビューア</source>
        <translation>Betrachter für Höhendaten</translation>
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
        <translation>Höhendateien (Graustufen-BMP, MS2) (*.bmp;*.ms2)</translation>
    </message>
    <message>
        <source>標高ラスタ(GeoTIFF、SRTM、ESRI ASCII、16ビットPNG・PGM など) (*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;*.xyz)</source>
        <translation>Höhenraster (GeoTIFF, SRTM, ESRI ASCII, 16-Bit-PNG und -PGM u. a.) (*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;*.xyz)</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>PNG 画像 (*.png)</source>
        <translation>PNG-Bild (*.png)</translation>
    </message>
    <message>
        <source>カラーファイル (*.txt;*.clr)</source>
        <translation>Farbdateien (*.txt;*.clr)</translation>
    </message>
</context>
<context>
    <name>Guide</name>
    <message>
        <source>korvane-guide.html</source>
        <translation>korvane-guide.de.html</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>ファイルが見つかりません。</source>
        <translation>Die Datei wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>指定したファイルに誤りがあります。</source>
        <translation>Die angegebene Datei ist fehlerhaft.</translation>
    </message>
    <message>
        <source>メッシュデータの読み込みに失敗しました。</source>
        <translation>Die Gitterdaten konnten nicht gelesen werden.</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟの起動に失敗しました。</source>
        <translation>Die Hilfe konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>画像を保存できませんでした。</source>
        <translation>Das Bild konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>PNG 形式に変換できませんでした。</source>
        <translation>Das Bild konnte nicht ins PNG-Format umgewandelt werden.</translation>
    </message>
    <message>
        <source>画像をクリップボードにコピーできませんでした。</source>
        <translation>Das Bild konnte nicht in die Zwischenablage kopiert werden.</translation>
    </message>
    <message>
        <source>書き込みが許可されていません。</source>
        <translation>Dort darf nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>ディスクの空き容量が足りません。</source>
        <translation>Auf dem Datenträger ist nicht genug Platz frei.</translation>
    </message>
    <message>
        <source>保存先のフォルダーが見つかりません。</source>
        <translation>Der Zielordner wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>保存先は読み取り専用です。</source>
        <translation>Der Speicherort ist schreibgeschützt.</translation>
    </message>
    <message>
        <source>同じ名前のフォルダーがあります。</source>
        <translation>Es gibt bereits einen Ordner mit diesem Namen.</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます。</source>
        <translation>Der Dateiname ist zu lang.</translation>
    </message>
    <message>
        <source>カラーファイルを読み込めませんでした。</source>
        <translation>Die Farbdatei konnte nicht gelesen werden.</translation>
    </message>
</context>
<context>
    <name>PictureMenu</name>
    <message>
        <source>配色なし</source>
        <translation>Keine Farbskala</translation>
    </message>
    <message>
        <source>カラーファイルを開く…</source>
        <translation>Farbdatei öffnen…</translation>
    </message>
    <message>
        <source>陰影</source>
        <translation>Schummerung</translation>
    </message>
    <message>
        <source>凡例</source>
        <translation>Legende</translation>
    </message>
</context>
<context>
    <name>PictureMenu</name>
    <message>
        <source>全体を表示	F</source>
        <translation>Einpassen	F</translation>
    </message>
</context>
<context>
    <name>SystemMenu</name>
    <message>
        <source>Korvane のﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>Ü&amp;ber Korvane...</translation>
    </message>
    <message>
        <source>最小化(&amp;N)</source>
        <translation>Mi&amp;nimieren</translation>
    </message>
    <message>
        <source>閉じる(&amp;C)	Alt+F4</source>
        <translation>&amp;Schließen	Alt+F4</translation>
    </message>
</context>
</TS>
