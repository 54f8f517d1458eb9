#!/usr/bin/env bash
# Makes docs/colour-relief.png, README's picture of colour that carries heights: a DEM that GDAL
# writes from smooth synthetic terrain (a projected GeoTIFF, 30 m cells, heights in metres), drawn
# by korvane-render in terrain colours, hillshaded, with its legend.
# usage: docs/colour-relief.sh KORVANE_RENDER   (run from the source folder; needs python3-gdal)
set -euo pipefail
render=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir/dem.tif" <<'PY'
import math, struct, sys
from osgeo import gdal, osr
nx, ny = 360, 300
def height(x, y):
    # Two ridges, a basin and gentle waves, in metres.
    h = 900 * math.exp(-((x - 120) ** 2 / 5000 + (y - 110) ** 2 / 2500))
    h += 650 * math.exp(-((x - 260) ** 2 / 3000 + (y - 200) ** 2 / 6000))
    h -= 250 * math.exp(-((x - 200) ** 2 / 2000 + (y - 60) ** 2 / 1500))
    h += 60 * math.sin(x / 17.0) * math.cos(y / 23.0)
    return 400 + h
data = struct.pack("<%df" % (nx * ny), *(height(x, y) for y in range(ny) for x in range(nx)))
ds = gdal.GetDriverByName("GTiff").Create(sys.argv[1], nx, ny, 1, gdal.GDT_Float32)
ds.SetGeoTransform((500000, 30, 0, 4800000, 0, -30))
srs = osr.SpatialReference()
srs.ImportFromEPSG(32633)
ds.SetProjection(srs.ExportToWkt())
band = ds.GetRasterBand(1)
band.WriteRaster(0, 0, nx, ny, data)
band.SetUnitType("m")
ds = None
PY
"$render" --colormap terrain --hillshade --legend --elevation 45 --zoom 1.2 -o docs/colour-relief.png "$dir/dem.tif"
