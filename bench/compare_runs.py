#!/usr/bin/env python3
"""The timed runs of bench/compare.sh and their verdicts.

Usage: compare_runs.py TQXSPLIT BIG_INPUT SMALL_INPUT WORK_DIR INTERPRETER_JSON SIZE_MB RUNS RUNS_SMALL
                       [FLOOR_JSON]

The commands of a group run in turn, round after round, and each is judged
by the median of its rounds, so that a change of the machine's load touches
all of them alike; the load average is printed before and after each group.
Every run starts in an empty folder of WORK_DIR, where its pieces go, so
each command's pieces are removed before each of its runs. The peak resident
memory of a run is what /usr/bin/time reports (%M).

FLOOR_JSON, when given, holds the interpreter benchmarks run on the small
input's records; their time a record is set beside what the 1000 KB targets
leave a record of the big input.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

MIB = 2 ** 20


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def timed(argv, folder):
    """Wall seconds and peak resident bytes of one run in a fresh `folder`."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()  # nothing of the run before is left to write
    peak_file = folder + ".peak"
    started = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, *argv], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.monotonic() - started
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(argv))
    with open(peak_file) as f:
        return seconds, int(f.read().split()[-1]) * 1024


class Bench:
    def __init__(self, tqxsplit, work):
        self.tqxsplit = tqxsplit
        self.folder = os.path.join(work, "run")
        self.peak = 0  # the largest peak of any tqxsplit run

    def tqx(self, input_path, kb, *extra):
        return [self.tqxsplit, *extra, "--size", str(kb), "--yes", "--quiet", "--output-dir", ".",
                input_path]

    def run(self, argv):
        seconds, peak = timed(argv, self.folder)
        if self.tqxsplit in argv:
            self.peak = max(self.peak, peak)
        return seconds, peak

    def group(self, name, commands, rounds):
        """Runs each (label, argv) once a round, in turn; the medians by label."""
        print(f"== {name}: {rounds} rounds; load average before: {load_average()}", flush=True)
        times = {label: [] for label, _ in commands}
        peaks = {label: 0 for label, _ in commands}
        for _ in range(rounds):
            for label, argv in commands:
                seconds, peak = self.run(argv)
                times[label].append(seconds)
                peaks[label] = max(peaks[label], peak)
        medians = {label: statistics.median(values) for label, values in times.items()}
        for label, _ in commands:
            print(f"  {label:<48} median {medians[label]:7.3f} s (min {min(times[label]):.3f}, "
                  f"max {max(times[label]):.3f}); peak {peaks[label] / MIB:5.1f} MiB")
        print(f"   load average after: {load_average()}", flush=True)
        return medians


def records_in(path):
    feeds = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 24):
            feeds += block.count(b"\n")
    return feeds // 2


def print_floor(floor_json, big, split_seconds):
    """The record loop's cost a record with no reading and no files, against
    what the 1000 KB targets leave a record of the whole run."""
    with open(floor_json) as f:
        rows = {b["run_name"]: b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"}
    records = records_in(big)

    def each(name):
        row = next(r for run, r in rows.items() if run.startswith(name + "/"))
        return 1e9 / row["items_per_second"]

    print(f"record loop in memory, on the small input's records ({records:,} records in the big input):")
    for name, what, ratio in (("BM_ProcessParsedRecord", "numbers parsed ahead (the threaded loop)", 1.5),
                              ("BM_ProcessRecord", "numbers parsed in the loop, from copies of the lines (--threads 1 parses in place)", 3.5)):
        budget = ratio * split_seconds * 1e9 / records
        print(f"  {what}: {each(name):5.1f} ns a record; {ratio} x split leaves {budget:5.1f} ns a record "
              "for the whole run")


def main():
    tqxsplit, big, small, work, interpreter_json, size_mb = sys.argv[1:7]
    runs, runs_small = int(sys.argv[7]), int(sys.argv[8])
    cpus = len(os.sched_getaffinity(0))
    bench = Bench(tqxsplit, work)
    subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)  # page cache warm

    large = bench.group("1000 KB pieces", [
        ("cat > /dev/null", ["sh", "-c", f"cat '{big}' > /dev/null"]),
        ("cat > copy", ["sh", "-c", f"cat '{big}' > copy"]),
        ("split -C 1000000", ["split", "-d", "-a", "6", "-C", "1000000", big, "x"]),
        ("tqxsplit --size 1000", bench.tqx(big, 1000)),
        ("tqxsplit --size 1000 --threads 1", bench.tqx(big, 1000, "--threads", "1")),
        # Served line by line, as the host application serves the module.
        ("tqxsplit --size 1000, line by line", ["env", "TQXSPLIT_NO_BATCHES=1", *bench.tqx(big, 1000)]),
        ("tqxsplit --size 1000 --threads 1, line by line",
         ["env", "TQXSPLIT_NO_BATCHES=1", *bench.tqx(big, 1000, "--threads", "1")]),
        ("tqxsplit --size 1000 --sync", bench.tqx(big, 1000, "--sync")),
    ], runs)
    small_pieces = bench.group("10 KB pieces", [
        ("split -C 10000", ["split", "-d", "-a", "6", "-C", "10000", big, "x"]),
        ("tqxsplit --size 10", bench.tqx(big, 10)),
        ("tqxsplit --size 10 --threads 1", bench.tqx(big, 10, "--threads", "1")),
        ("tqxsplit --size 10 --sync", bench.tqx(big, 10, "--sync")),
    ], runs_small)
    two = bench.group("two CPUs (taskset -c 0,1)", [
        ("tqxsplit --size 1000", ["taskset", "-c", "0,1", *bench.tqx(big, 1000)]),
        ("tqxsplit --size 1000 --threads 1", ["taskset", "-c", "0,1", *bench.tqx(big, 1000, "--threads", "1")]),
    ], runs_small)

    print("== peak resident memory by thread count", flush=True)
    memory = {}
    for threads in sorted({"1", "2", "4", str(cpus)}, key=int):
        for label, path in (("10 MB", small), (f"{size_mb} MB", big)):
            for kb in (1000, 10):
                _, peak = bench.run(bench.tqx(path, kb, "--threads", threads))
                memory[(threads, label, kb)] = peak
                print(f"  --threads {threads:<3} {label:>8} input, {kb:>4} KB pieces: {peak / MIB:5.1f} MiB")
    shutil.rmtree(bench.folder, ignore_errors=True)

    verdicts = []

    def verdict(ok, text):
        verdicts.append(("PASS" if ok else "FAIL") + "  " + text)

    many = f"{cpus} CPUs" if cpus >= 4 else f"only {cpus} CPUs here, the target needs 4 or more"
    split, tqx = large["split -C 1000000"], large["tqxsplit --size 1000"]
    verdict(cpus >= 4 and tqx <= 1.5 * split,
            f"1000 KB pieces: tqxsplit {tqx:.2f} s = {tqx / split:.2f} x split -C 1000000 ({split:.2f} s), "
            f"{many}; target <= 1.5 x")
    one = large["tqxsplit --size 1000 --threads 1"]
    verdict(one <= 3.5 * split, f"1000 KB pieces, --threads 1: {one:.2f} s = {one / split:.2f} x split; "
            "target <= 3.5 x")
    split, tqx = small_pieces["split -C 10000"], small_pieces["tqxsplit --size 10"]
    verdict(cpus >= 4 and tqx < 0.8 * split,
            f"10 KB pieces: tqxsplit {tqx:.2f} s = {tqx / split:.2f} x split -C 10000 ({split:.2f} s), "
            f"{many}; target < 0.8 x")
    default, one = two["tqxsplit --size 1000"], two["tqxsplit --size 1000 --threads 1"]
    verdict(default <= one, f"two CPUs, 1000 KB pieces: {default:.2f} s with the default threads, "
            f"{one:.2f} s with --threads 1 ({default / one:.2f} x); target <= 1.0 x")
    growth = max(memory[(t, f"{size_mb} MB", kb)] - memory[(t, "10 MB", kb)] for t, _, kb in memory)
    verdict(bench.peak <= 16_000_000 and growth <= MIB,
            f"peak RSS {bench.peak / 1e6:.1f} MB at most over every run (the 10 MB and {size_mb} MB inputs "
            f"differ by at most {max(growth, 0) / 1e6:.2f} MB); target <= 16 MB, no growth with input size")
    with open(interpreter_json) as f:
        rows = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]
    rate = rows[0]["items_per_second"]
    verdict(rate >= 25e6, f"interpreter {rate / 1e6:.1f} M records/s "
            f"({rows[0]['bytes_per_second'] / 1e6:.0f} MB/s); target >= 25 M records/s")
    print()
    for kb, medians in ((1000, large), (10, small_pieces)):
        plain, synced = medians[f"tqxsplit --size {kb}"], medians[f"tqxsplit --size {kb} --sync"]
        print(f"--sync, {kb} KB pieces: {synced:.2f} s, {synced - plain:+.2f} s ({synced / plain:.2f} x) "
              f"against {plain:.2f} s without")
    if len(sys.argv) > 9:
        print()
        print_floor(sys.argv[9], big, large["split -C 1000000"])
    print()
    print("\n".join(verdicts))


if __name__ == "__main__":
    main()
