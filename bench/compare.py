"""Runs each measured command and its baseline alternately and prints medians and ratios."""
import argparse
import os
import statistics
import subprocess
import time

import pinning

PIN = []  # every command's prefix: taskset -c LIST under --cpus


def pinned(cmd, shell=False):
    """The command as run, and whether through the shell: under PIN where --cpus is given (a
    shell line then through sh -c, as the shell runs it otherwise)."""
    if not PIN:
        return cmd, shell
    return PIN + (["/bin/sh", "-c", cmd] if shell else cmd), False


def run(cmd, shell=False):
    """Wall seconds and peak resident memory (MiB) of one run."""
    cmd, shell = pinned(cmd, shell)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed: {cmd}")
    return elapsed, usage.ru_maxrss / 1024.0


WARM = []  # [True] under --warm


def pair(name, ours, base, base_name, runs):
    """Alternates the two commands; the ratio is the median of the per-round ratios. Under --warm
    each measured run follows an unmeasured run of the same command, so that neither is measured
    right after the other (a long baseline such as the fscanf loop leaves the machine slower for
    the next process on some virtual machines)."""
    ours_t, base_t, ratios, ours_mem = [], [], [], []
    for _ in range(runs):
        if WARM:
            run(ours)
        t, m = run(ours)
        if WARM:
            run(base, shell=isinstance(base, str))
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
    ap.add_argument("--frame-sizes", default="8000",
                    help="sizes at which a frame of all cells is timed in a run of frames")
    ap.add_argument("--turntable-runs", type=int, default=3)
    ap.add_argument("--warm", action="store_true",
                    help="run each command once, unmeasured, before each measured run of it")
    ap.add_argument("--cpus", metavar="LIST",
                    help="run every command and baseline under taskset -c LIST (e.g. 0,1), so "
                         "that a machine of many cores measures as one of those few")
    a = ap.parse_args()
    WARM[:] = [True] if a.warm else []
    PIN[:], pinned_to = pinning.pin(a.cpus)
    render = os.path.join(a.build, "korvane-render")
    fscanf = os.path.join(a.build, "bench", "ms2_fscanf_baseline")
    gnuplot_sizes = {int(s) for s in a.gnuplot_sizes.split(",") if s}
    frame_sizes = {int(s) for s in a.frame_sizes.split(",") if s}

    rows, gaps, frames = [], [], []
    for n in (int(s) for s in a.sizes.split(",")):
        ms2 = os.path.join(a.data, "terrain%d.ms2" % n)
        bmp = os.path.join(a.data, "terrain%d.bmp" % n)
        f32 = os.path.join(a.data, "terrain%d.f32" % n)
        png = os.path.join(a.data, "out.png")
        gnu_png = os.path.join(a.data, "gnuplot.png")
        # The grid as the reader holds it: float cells from MS2, the 8-bit BMP's own bytes.
        ms2_grid_mib = n * n * 4 / 2**20
        bmp_grid_mib = n * n / 2**20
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
        if n in frame_sizes:
            group.append(frame_pair(a, render, bmp, n))
        for r in group:
            r["grid"] = ms2_grid_mib if r["name"].startswith("MS2") else bmp_grid_mib
        rows += group
        out = subprocess.run(PIN + [os.path.join(a.build, "bench", "pump_gaps"), ms2, bmp,
                                    str(a.runs)],
                             capture_output=True, text=True, check=True).stdout
        gaps.append((tag, out))
        if n in frame_sizes:
            frame = subprocess.run(PIN + [os.path.join(a.build, "bench", "frame_cost"), bmp, "11"],
                                   capture_output=True, text=True, check=True).stdout
            frames.append((tag, dict(f.split("=") for f in frame.split())))

    print()
    if pinned_to:
        print("%s: every command and baseline below" % pinned_to)
    if WARM:
        print("each measured run follows an unmeasured run of the same command (--warm)")
    print("%-32s %10s  %-13s %10s  %-16s %-18s %s" %
          ("measure", "korvane s", "baseline", "base s", "korvane is", "ratio span", "peak MiB"))
    for r in rows:
        lo, hi = r["span"]
        if r["ratio"] < 1:  # in the orientation of "korvane is": how many times slower
            lo, hi = 1 / hi, 1 / lo
        print("%-32s %10.3f  %-13s %10.3f  %-16s %-18s %.0f (grid %.0f + %.0f)" %
              (r["name"], r["ours"], r["base_name"], r["base"], relation(r["ratio"]),
               "%.2f..%.2f" % (lo, hi), r["mem"], r["grid"], r["mem"] - r["grid"]))
    print("(peak MiB: resident at most; the grid as the reader holds it: MS2 as float cells, "
          "4 bytes a cell, the 8-bit BMP a byte a cell)")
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
    for tag, f in frames:
        print("  %s: a frame of korvane-render's near to far on one thread (zoom 0.1, gradient, "
              "hidden lines) %s ms, %.1f M cells in the runs projected" %
              (tag, f["frame_ms"], int(f["cells"]) / 1e6))
    peak_block(rows)
    turntable_block(a, render)
    raster_block(a)


def frame_pair(a, render, bmp, n):
    """One frame of all cells of the BMP's grid (layered, gradient, hidden lines, zoom 0.1) in a
    run of 11 frames at -j 2, against `cat` of the BMP. A frame's time is what the 11-frame run
    takes beyond the 1-frame run of the same file, over the 10 frames more: both whole processes,
    so the read, start-up and exit cancel out."""
    out = os.path.join(a.data, "frames")
    os.makedirs(out, exist_ok=True)
    def frames(count):
        return [render, "-q", "-j", "2", "--frames", str(count), "--turn", "-4", "--zoom", "0.1",
                "--gradient", "--hidden-lines", "-o", os.path.join(out, "f%02d.ppm"), bmp]
    per_frame, cat_t, ratios, mem = [], [], [], []
    for _ in range(a.runs):
        t11, m = run(frames(11))
        t1, _ = run(frames(1))
        if WARM:
            run(f"cat '{bmp}' > /dev/null", shell=True)
        c, _ = run(f"cat '{bmp}' > /dev/null", shell=True)
        f = max(t11 - t1, 0.0) / 10
        per_frame.append(f)
        cat_t.append(c)
        ratios.append(c / f if f > 0 else float("inf"))
        mem.append(m)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    return {"name": "frame of all %d M cells, -j 2" % (n * n // 1000000),
            "ours": statistics.median(per_frame), "base_name": "cat", "base":
            statistics.median(cat_t), "ratio": statistics.median(ratios),
            "span": (min(ratios), max(ratios)), "mem": max(mem)}


def peak_block(rows):
    """Peak memory of each BMP read against the grid's cells at one byte a cell (8-bit BMPs)."""
    print("\npeak memory of the BMP reads (resident) against the file's cells at one byte a cell:")
    for r in rows:
        if r["name"].startswith("BMP read ") and "+" not in r["name"]:
            cells = r["grid"]  # the 8-bit BMP's grid, a byte a cell
            print("  %-28s peak %.0f MiB; cells %.0f MiB, 1.25 x cells + 60 MiB = %.0f MiB" %
                  (r["name"], r["mem"], cells, 1.25 * cells + 60))


def turntable_block(a, render):
    """The 90-frame turntable of the 4000 x 4000 BMP (zoom 1, WebP) at -j 2 against -j 1."""
    bmp = os.path.join(a.data, "terrain4000.bmp")
    if not os.path.exists(bmp):
        return
    webp = os.path.join(a.data, "turntable.webp")
    def turntable(jobs):
        return [render, "-q", "-j", str(jobs), "--frames", "90", "--turn", "-4", "-o", webp, bmp]
    r = pair("turntable 90 frames 4000x4000", turntable(2), turntable(1), "-j 1",
             a.turntable_runs)
    os.remove(webp)
    lo, hi = r["span"]
    print("\nturntable (korvane-render, 90 frames, WebP): -j 2 %.3f s, -j 1 %.3f s: "
          "speed-up %.2fx (%.2f..%.2f)" % (r["ours"], r["base"], r["ratio"], lo, hi))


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
    out = subprocess.run(PIN + [reader, tif, str(a.runs)], capture_output=True, text=True,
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
