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
        "mem": max(ours_mem),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--gnuplot-runs", type=int, default=3)
    a = ap.parse_args()
    render = os.path.join(a.build, "korvane-render")
    ms2 = os.path.join(a.data, "terrain4000.ms2")
    bmp = os.path.join(a.data, "terrain4000.bmp")
    f32 = os.path.join(a.data, "terrain4000.f32")
    png = os.path.join(a.data, "out.png")
    gnu_png = os.path.join(a.data, "gnuplot.png")
    grid_mib = 4000 * 4000 * 4 / 2**20
    size_mb = os.path.getsize(ms2) / 1e6

    rows = [
        pair("MS2 read (%.0f MB)" % size_mb, [render, "--info", ms2],
             [os.path.join(a.build, "bench", "ms2_fscanf_baseline"), ms2], "fscanf loop", a.runs),
        pair("MS2 read (%.0f MB)" % size_mb, [render, "--info", ms2],
             f"wc -l '{ms2}'", "wc -l", a.runs),
        pair("BMP read 4000x4000", [render, "--info", bmp], f"cat '{bmp}' > /dev/null", "cat",
             a.runs),
        pair("layered draw 4000x4000", [render, "--gradient", "--hidden-lines", "-o", png, bmp],
             ["gnuplot", "-e",
              "set terminal png size 630,442; set output '%s'; unset key; "
              "splot '%s' binary array=(4000,4000) format='%%float32' with dots" % (gnu_png, f32)],
             "gnuplot", a.gnuplot_runs),
    ]
    print()
    print("%-26s %12s  %-12s %12s  %-18s %s" %
          ("measure", "korvane (s)", "baseline", "base (s)", "korvane is", "peak MiB"))
    for r in rows:
        ratio = r["ratio"]
        relation = ("%.2fx faster" % ratio) if ratio >= 1 else ("%.2fx slower" % (1 / ratio))
        print("%-26s %12.3f  %-12s %12.3f  %-18s %.0f (grid %.0f + %.0f)" %
              (r["name"], r["ours"], r["base_name"], r["base"], relation, r["mem"], grid_mib,
               r["mem"] - grid_mib))
    print("\nratios: median over %d alternating rounds of baseline time / korvane time" % a.runs)
    out = subprocess.run([os.path.join(a.build, "bench", "pump_gaps"), ms2, bmp], capture_output=True,
                         text=True, check=True).stdout
    print("\nlongest gap between two message pumps (headless, 4000x4000):")
    for line in out.splitlines():
        print("  " + line)


if __name__ == "__main__":
    main()
