"""Runs each measured command and its baseline alternately and prints medians and ratios."""
import argparse
import os
import statistics
import subprocess
import time


def run(cmd, shell=False):
    """Wall seconds and peak resident memory (MiB) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {cmd}")
    return elapsed, usage.ru_maxrss / 1024.0


def pair(name, ours, base, base_name, runs):
    """Alternates the two commands; the ratio is the median of the per-round ratios."""
    ours_t, base_t, ratios, ours_mem = [], [], [], []
    for _ in range(runs):
        t, m = run(ours)
        b, _ = run(base, shell=isinstance(base, str))
        ours_t.append(t)
        base_t.append(b)
        ours_mem.append(m)
        ratios.append(b / t)
    return {
        "name": name,
        "ours": statistics.median(ours_t),
        "base_name": base_name,
        "base": statistics.median(base_t),
        "ratio": statistics.median(ratios),
        "span": (min(ratios), max(ratios)),
        "mem": max(ours_mem),
    }


def relation(ratio):
    return ("%.2fx faster" % ratio) if ratio >= 1 else ("%.2fx slower" % (1 / ratio))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--sizes", default="4000,8000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--fscanf-runs", type=int, default=3)
    ap.add_argument("--gnuplot-runs", type=int, default=3)
    ap.add_argument("--gnuplot-sizes", default="4000",
                    help="sizes at which gnuplot draws too (8000 takes minutes a run)")
    a = ap.parse_args()
    render = os.path.join(a.build, "korvane-render")
    fscanf = os.path.join(a.build, "bench", "ms2_fscanf_baseline")
    gnuplot_sizes = {int(s) for s in a.gnuplot_sizes.split(",") if s}

    rows, gaps = [], []
    for n in (int(s) for s in a.sizes.split(",")):
        ms2 = os.path.join(a.data, "terrain%d.ms2" % n)
        bmp = os.path.join(a.data, "terrain%d.bmp" % n)
        f32 = os.path.join(a.data, "terrain%d.f32" % n)
        png = os.path.join(a.data, "out.png")
        gnu_png = os.path.join(a.data, "gnuplot.png")
        grid_mib = n * n * 4 / 2**20
        size_mb = os.path.getsize(ms2) / 1e6
        tag = "%dx%d" % (n, n)
        group = [
            pair("MS2 read %s (%.0f MB)" % (tag, size_mb), [render, "--info", ms2], [fscanf, ms2],
                 "fscanf loop", a.fscanf_runs),
            pair("MS2 read %s" % tag, [render, "--info", ms2], f"wc -l '{ms2}'", "wc -l", a.runs),
            pair("BMP read %s" % tag, [render, "--info", bmp], f"cat '{bmp}' > /dev/null", "cat",
                 a.runs),
        ]
        if n in gnuplot_sizes and os.path.exists(f32):
            group.append(pair(
                "BMP read+draw+PNG %s" % tag,
                [render, "--gradient", "--hidden-lines", "-o", png, bmp],
                ["gnuplot", "-e",
                 "set terminal png size 630,442; set output '%s'; unset key; "
                 "splot '%s' binary array=(%d,%d) format='%%float32' with dots"
                 % (gnu_png, f32, n, n)],
                "gnuplot dots", a.gnuplot_runs))
        for r in group:
            r["grid"] = grid_mib
        rows += group
        out = subprocess.run([os.path.join(a.build, "bench", "pump_gaps"), ms2, bmp, str(a.runs)],
                             capture_output=True, text=True, check=True).stdout
        gaps.append((tag, out))

    print()
    print("%-32s %10s  %-13s %10s  %-16s %-18s %s" %
          ("measure", "korvane s", "baseline", "base s", "korvane is", "ratio span", "peak MiB"))
    for r in rows:
        lo, hi = r["span"]
        if r["ratio"] < 1:  # in the orientation of "korvane is": how many times slower
            lo, hi = 1 / hi, 1 / lo
        print("%-32s %10.3f  %-13s %10.3f  %-16s %-18s %.0f (grid %.0f + %.0f)" %
              (r["name"], r["ours"], r["base_name"], r["base"], relation(r["ratio"]),
               "%.2f..%.2f" % (lo, hi), r["mem"], r["grid"], r["mem"] - r["grid"]))
    print("\nratios: median (and span, least..most) over alternating rounds of baseline time / "
          "korvane time")
    print("\nin one process, headless (medians; gaps are the longest seen):")
    for tag, out in gaps:
        fields = dict(f.split("=") for f in out.split())
        print("  %s: MS2 read %s ms, longest gap between pumps %s ms" %
              (tag, fields["ms2_read_ms"], fields["ms2_read_max_gap_ms"]))
        print("  %s: BMP read %s ms, longest gap between pumps %s ms" %
              (tag, fields["bmp_read_ms"], fields["bmp_read_max_gap_ms"]))
        print("  %s: layered draw of all cells (zoom 0.1, gradient, hidden lines) "
              "%s ms = %sx the BMP read; longest gap between pumps %s ms" %
              (tag, fields["draw_ms"], fields["draw_over_bmp"], fields["draw_max_gap_ms"]))
        print("  %s: the same draw projecting one cell at a time %s ms" %
              (tag, fields["draw_one_cell_at_a_time_ms"]))
    raster_block(a)


def raster_block(a):
    """The GeoTIFF read against GDAL's own decode of the same file into memory (ENVI, /dev/shm)."""
    tif = os.path.join(a.data, "terrain8000.tif")
    reader = os.path.join(a.build, "bench", "gdal_read")
    if not (os.path.exists(tif) and os.path.exists(reader)):
        return
    envi = "/dev/shm/korvane-bench-%d.envi" % os.getpid()
    try:
        r = pair("GeoTIFF read 8000x8000 f32 deflate", [reader, tif],
                 "gdal_translate -q -of ENVI '%s' '%s'" % (tif, envi), "gdal_translate", a.runs)
    finally:
        for suffix in ("", ".hdr", ".aux.xml"):
            if os.path.exists(envi + suffix):
                os.remove(envi + suffix)
    out = subprocess.run([reader, tif, str(a.runs)], capture_output=True, text=True,
                         check=True).stdout
    fields = dict(f.split("=") for f in out.split())
    lo, hi = r["span"]
    print("\nrasters through GDAL (ratio: GDAL's own decode into /dev/shm time / korvane time):")
    print("%-36s %10.3f  %-15s %10.3f  %-16s %-18s %.0f (grid %.0f)" %
          (r["name"], r["ours"], r["base_name"], r["base"], relation(r["ratio"]),
           "%.2f..%.2f" % (lo, hi), r["mem"], 8000 * 8000 * 4 / 2**20))
    print("  in one process: read %s ms, longest gap between pumps %s ms" %
          (fields["read_ms"], fields["max_gap_ms"]))


if __name__ == "__main__":
    main()
