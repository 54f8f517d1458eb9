"""--cpus LIST of bench/compare.sh: every measured command, and every baseline, under
`taskset -c LIST`, so that a machine of many cores measures as one of those few."""
import os
import shutil
import subprocess


def cpu_words(cpus):
    """0,1 or 0-7 (a run of three or more as a range), as people write a CPU list."""
    parts, i = [], 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        if j - i >= 2:
            parts.append("%d-%d" % (cpus[i], cpus[j]))
        else:
            parts += [str(c) for c in cpus[i:j + 1]]
        i = j + 1
    return ",".join(parts)


def pin(cpus):
    """The prefix that runs a command on the CPUs of LIST (taskset's form: 0,1 or 2-5), and what
    the heading says of it ("pinned to CPUs 0,1 of 15 (taskset)"); nothing of either without a
    LIST. The CPUs named are those a command really gets (the kernel keeps it to the CPUs of
    its cgroup). Exits with taskset's reason where it refuses the list."""
    if not cpus:
        return [], ""
    if not shutil.which("taskset"):
        raise SystemExit("--cpus needs taskset (Debian's util-linux has it)")
    prefix = ["taskset", "-c", cpus]
    probe = subprocess.run(prefix + ["cat", "/proc/self/status"], capture_output=True,
                           text=True)
    if probe.returncode != 0:
        raise SystemExit("--cpus %s: %s" % (cpus, probe.stderr.strip() or "taskset failed"))
    allowed = []
    for line in probe.stdout.splitlines():
        if line.startswith("Cpus_allowed_list:"):
            for part in line.split(":", 1)[1].strip().split(","):
                lo, _, hi = part.partition("-")
                allowed += range(int(lo), int(hi or lo) + 1)
    return prefix, "pinned to CPUs %s of %d (taskset)" % (cpu_words(allowed), os.cpu_count())
