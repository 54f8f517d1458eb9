"""bench/compare.sh --plot: how the cost of a read and of a draw grows with the grid.

For grids of 1, 4, 16, 64 and 256 M cells (square, 1024 to 16384 on a side) it times the MS2 and
BMP reads (korvane-render --info, a process each, as the table does; a GeoTIFF too where
korvane-render --formats names it), the layered draw of all cells (zoom 0.1, gradient, hidden
lines) in one process, and the floors: `wc -l` over the MS2 file, `cat` of the BMP and a plain
pass over the grid's memory. Medians of alternating rounds, as nanoseconds per cell, into a table
and one PNG drawn by gnuplot (log scales). --rt measures at real-time priority; --cpus LIST on
those CPUs only (taskset -c LIST), the picture's title says which.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import time

import pinning

PRIORITY = []  # the command's prefix: chrt under --rt, then taskset under --cpus


def wall(cmd, shell=False):
    if PRIORITY:
        cmd = (" ".join(PRIORITY) + " sh -c \"" + cmd + "\"") if shell else PRIORITY + cmd
    start = time.perf_counter()
    subprocess.run(cmd, shell=shell, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def tif_readable(render):
    """Whether korvane-render reads GeoTIFF: it then lists its formats, .tif among them."""
    try:
        out = subprocess.run([render, "--formats"], capture_output=True, text=True, timeout=10)
    except OSError:
        return False
    return out.returncode == 0 and "tif" in out.stdout.lower()


def make_tif(bmp, tif):
    """The BMP's grid as a GeoTIFF, once; False when there is nothing to convert with."""
    if os.path.exists(tif) and os.path.getsize(tif) > 0:
        return True
    if not shutil.which("gdal_translate"):
        return False
    subprocess.run(["gdal_translate", "-q", "-of", "GTiff", bmp, tif], check=True)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--sides", default="1024,2048,4096,8192,16384",
                    help="grid sides (1, 4, 16, 64, 256 M cells)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--png", default=os.path.join(os.path.dirname(__file__), "..", "docs",
                                                  "cost-per-cell.png"))
    ap.add_argument("--rt", action="store_true",
                    help="measure at round-robin real-time priority (chrt -r 1; root or "
                         "CAP_SYS_NICE), so that other work on the machine does not decide")
    ap.add_argument("--cpus", metavar="LIST",
                    help="run every command and baseline under taskset -c LIST (e.g. 0,1), so "
                         "that a machine of many cores measures as one of those few")
    a = ap.parse_args()
    pin, pinned_to = pinning.pin(a.cpus)
    PRIORITY[:] = (["chrt", "-r", "1"] if a.rt else []) + pin
    if pinned_to:
        print("%s: every command and baseline" % pinned_to, flush=True)
    render = os.path.join(a.build, "korvane-render")
    gen = os.path.join(a.build, "korvane-gen")
    inproc = os.path.join(a.build, "bench", "cost_per_cell")
    with_tif = tif_readable(render)
    if not with_tif:
        print("GeoTIFF: korvane-render has no --formats naming it; left out")
    os.makedirs(a.data, exist_ok=True)
    env = dict(os.environ, KORVANE_MAX_CELLS=str(2**28))

    names = ["ms2", "wc", "bmp", "cat", "tif", "draw", "pass"]
    rows = []
    for n in (int(s) for s in a.sides.split(",")):
        base = os.path.join(a.data, "square%d" % n)
        ms2, bmp, tif = base + ".ms2", base + ".bmp", base + ".tif"
        if not (os.path.exists(ms2) and os.path.exists(bmp)):
            print("generating %d x %d ..." % (n, n), flush=True)
            subprocess.run([gen, "--size", str(n), str(n), "--seed", "7", "--flat-runs",
                            "--ms2", ms2, "--bmp", bmp], check=True)
        tif_here = with_tif and make_tif(bmp, tif)
        t = {k: [] for k in names}
        for _ in range(a.runs):
            t["ms2"].append(wall([render, "--info", ms2]))
            t["wc"].append(wall(f"wc -l '{ms2}'", shell=True))
            t["bmp"].append(wall([render, "--info", bmp]))
            t["cat"].append(wall(f"cat '{bmp}' > /dev/null", shell=True))
            if tif_here:
                t["tif"].append(wall([render, "--info", tif]))
        out = subprocess.run(PRIORITY + [inproc, bmp, str(a.runs)], capture_output=True, text=True,
                             check=True, env=env).stdout
        f = dict(kv.split("=") for kv in out.split())
        cells = int(f["cells"])
        t["draw"] = [float(f["draw_ms"]) / 1e3]
        t["pass"] = [float(f["pass_ms"]) / 1e3]
        ns = {k: (statistics.median(v) * 1e9 / cells if v else math.nan) for k, v in t.items()}
        rows.append((cells, ns))
        print("%5.0f M cells: " % (cells / 2**20) +
              "  ".join("%s %.2f" % (k, ns[k]) for k in names if not math.isnan(ns[k])) +
              "  (ns per cell)", flush=True)

    dat = os.path.join(a.data, "cost-per-cell.dat")
    with open(dat, "w") as out:
        if pinned_to:
            out.write("# %s\n" % pinned_to)
        out.write("# Mcells " + " ".join(names) + "  (ns per cell; NaN: not measured)\n")
        for cells, ns in rows:
            out.write("%g %s\n" % (cells / 2**20, " ".join("%.4f" % ns[k] for k in names)))
    lines = [
        ("ms2", "MS2 read", "lc rgb '#1f77b4' pt 7"),
        ("bmp", "BMP read", "lc rgb '#2ca02c' pt 5"),
        ("tif", "GeoTIFF read", "lc rgb '#9467bd' pt 9"),
        ("draw", "layered draw of all cells", "lc rgb '#d62728' pt 13"),
        ("wc", "wc -l over the MS2 file", "lc rgb '#1f77b4' dt 2 pt 6"),
        ("cat", "cat of the BMP", "lc rgb '#2ca02c' dt 2 pt 4"),
        ("pass", "plain pass over the grid", "lc rgb '#7f7f7f' dt 2 pt 12"),
    ]
    plots = ["'%s' using 1:%d with linespoints %s lw 2 title '%s'" %
             (dat, names.index(k) + 2, style, title)
             for k, title, style in lines if any(not math.isnan(ns[k]) for _, ns in rows)]
    terminals = subprocess.run(["gnuplot", "-e", "set terminal"], capture_output=True,
                               text=True).stderr
    terminal = "pngcairo" if "pngcairo" in terminals else "png"  # png: libgd, in gnuplot-nox
    script = "\n".join([
        "set terminal %s size 640,460 font 'sans,9'" % terminal,
        "set output '%s'" % os.path.abspath(a.png),
        "set logscale xy",
        "set xlabel 'grid cells (M)'",
        "set ylabel 'time per cell (ns)'",
        "set xtics (1, 4, 16, 64, 256)",
        "set xrange [0.8:320]",
        "set grid",
        "set key below maxrows 3 width -2",
        "set title 'Cost per cell against grid size (medians of %d rounds%s)'" %
        (a.runs, "; " + pinned_to if pinned_to else ""),
        "plot " + ", \\\n  ".join(plots),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print("table: %s\npicture: %s" % (dat, os.path.abspath(a.png)))


if __name__ == "__main__":
    main()
