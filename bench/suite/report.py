#!/usr/bin/env python3
"""The tables of `make bench`, from the files scripts/bench leaves in its work directory:
timing, timing15 (vell-frame-timing), frame.json, painter.json (Google Benchmark), x11 and
x11-phases (one vell-xbench line a run: "program figure=value ..."), sizes ("program bytes"),
load.start, load.end. Each section is a function; main() lists them.
Usage: report.py WORK_DIR ROUNDS"""
import json
import statistics
import sys

MIB = 1024.0


class Table:
    """Rows of cells printed in aligned columns; rows with a verdict count towards the
    targets line at the end."""

    def __init__(self, title, header):
        self.title, self.header, self.rows = title, header, []

    def add(self, *cells):
        self.rows.append(tuple(cells))

    def print(self):
        print(self.title)
        rows = [tuple(self.header)] + [tuple(cell(c) for c in r) for r in self.rows]
        widths = [max(len(r[i]) for r in rows) for i in range(len(self.header))]
        for r in rows:
            print("  " + "  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                   for i, (c, w) in enumerate(zip(r, widths))).rstrip())


def cell(value):
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.1f}"
    return str(value)


def ratio(value, base):
    if not isinstance(value, (int, float)) or not base:
        return "-"
    return f"{value / base:.2f}"


def verdict(ok):
    return "" if ok is None else ("PASS" if ok else "FAIL")


class Runs:
    """The runs of each program read from one results file, "program figure=value ..."."""

    def __init__(self, path):
        self.by_program = {}
        for line in open(path):
            program, *fields = line.split()
            self.by_program.setdefault(program, []).append(
                {k: float(v) for k, v in (f.split("=", 1) for f in fields)})

    def __getitem__(self, program):
        return self.by_program.get(program, [])

    def median(self, program, key):
        values = [r[key] for r in self[program] if key in r and r[key] >= 0]
        return statistics.median(values) if values else None

    def worst(self, program, key):
        values = [r[key] for r in self[program] if key in r]
        return max(values) if values else None

    def total(self, program, key):
        return sum(r.get(key, 0) for r in self[program])


# A goal on a figure: its text and the test of (program's value, floor's value).
def at_most_times(factor):
    return f"<= {factor:.2f} x floor", lambda v, f: v <= factor * f


def at_most_plus(mib):
    return f"<= floor + {mib} MiB", lambda v, f: v <= f + mib


def zero():
    return "0", lambda v, f: v == 0


def no_more_than_floor():
    return "<= floor", lambda v, f: v <= f


def microbenchmarks(work, failed):
    def read_timing(name):
        median, p99, peak, mean, ops = open(f"{work}/{name}").read().split()
        return float(median), float(p99), float(peak)

    def cpu_us(file, name):
        for b in json.load(open(f"{work}/{file}"))["benchmarks"]:
            # A benchmark with a fixed count is reported as "NAME/iterations:N".
            if b["name"] == name or b["name"].startswith(name + "/iterations:"):
                return b["cpu_time"] * {"ns": 1e-3, "us": 1, "ms": 1e3}[b["time_unit"]]
        return None

    table = Table("window task and painters, CPU per frame",
                  ("figure", "value", "target", ""))
    m, p99, peak = read_timing("timing")
    table.add("window task: Draw, median (us)", m, "<= 20 us", verdict(m <= 20))
    table.add("window task: Draw, p99 (us)", p99, "<= 20 us", verdict(p99 <= 20))
    table.add("window task: Draw, max (us)", peak, "", "")
    m15, p9915, _ = read_timing("timing15")
    table.add("window task at scale 1.5, median / p99 (us)", f"{m15:.1f} / {p9915:.1f}", "", "")
    table.add("bench/frame BM_DrawFrame/10 mean CPU (us)",
              cpu_us("frame.json", "BM_DrawFrame/10"), "", "")
    table.add("bench/frame BM_PaintFrame/10 CPU (us)",
              cpu_us("frame.json", "BM_PaintFrame/10"), "", "")
    table.add("bench/painter BM_PainterSubmit CPU (us)",
              cpu_us("painter.json", "BM_PainterSubmit"), "", "")
    table.add("bench/painter BM_PainterEmptyFrame CPU (us)",
              cpu_us("painter.json", "BM_PainterEmptyFrame"), "", "")
    for scale in ("10", "20"):
        cpu = cpu_us("painter.json", f"BM_ScreenCpu/{scale}")
        gl = cpu_us("painter.json", f"BM_ScreenGl/{scale}/process_time/real_time")
        table.add(f"bench/painter demonstration screen /{scale}: CPU painter / GL (process) (us)",
                  f"{cell(cpu)} / {cell(gl)}", "", "")
    failed += [r[0] for r in table.rows if r[-1] == "FAIL"]
    table.print()


def window_rows(runs, sizes, program, floor, goals, other_floor=None):
    """The rows of one program against one floor under a window system: (figure, program,
    floor, ratio, target, verdict[, other floor, ratio to it]). `goals` maps a figure's key to
    its goal (absent: shown without one)."""
    rows = []

    def add(name, key, v, f, other=None, ratios=True):
        goal = goals.get(key)
        ok = goal[1](v, f) if goal and v is not None and f is not None else None
        shown = ratio if ratios else lambda value, base: "-"
        row = [name, v, f, shown(v, f), goal[0] if goal else "", verdict(ok)]
        if other_floor is not None:
            row += [other, shown(v, other)]
        rows.append(row)

    def compare(name, key, floor_key=None, scale=1.0, how=Runs.median, as_int=False,
                ratios=True):
        def get(p, k):
            value = how(runs, p, k)
            if value is None:
                return None
            return int(value / scale) if as_int else value / scale
        floor_key = floor_key or key
        add(name, key, get(program, key), get(floor, floor_key),
            get(other_floor, floor_key) if other_floor else None, ratios)

    compare("exec to first frame (ms)", "first_ms")
    compare("exec to bars shown (ms), floor: its first frame", "bars_ms", "first_ms")
    compare("process CPU per redrawn frame (us)", "frame_us")
    compare("X server CPU per redrawn frame (us)", "xserver_us")
    idle = f"{runs.worst(program, 'idle_s'):g} s" if runs[program] else "-"
    compare(f"idle CPU ticks over {idle} (worst run)", "idle_ticks", how=Runs.worst, as_int=True)
    compare(f"idle wake-ups over {idle} (worst run)", "idle_wakeups", how=Runs.worst, as_int=True)
    compare("RSS after first frame (MiB)", "rss_kb", scale=MIB)
    compare("peak RSS, VmHWM (MiB)", "peak_kb", scale=MIB)
    compare("resize latency, median (ms)", "latency_median_ms")
    compare("resize latency, max (ms)", "latency_max_ms", how=Runs.worst)
    compare("resizes never shown (all runs)", "latency_missed", how=Runs.total, as_int=True)
    compare("WM_DELETE_WINDOW to exit (ms)", "close_ms")
    compare("exit status (worst run)", "exit", how=Runs.worst, as_int=True, ratios=False)
    kib = lambda p: int(sizes[p]) / 1024 if p in sizes else None
    add("stripped binary (KiB)", "size", kib(program), kib(floor),
        kib(other_floor) if other_floor else None)
    return rows


def x11_painters(work, rounds, failed):
    runs, sizes = Runs(f"{work}/x11"), dict(line.split() for line in open(f"{work}/sizes"))
    # Against the xcb floor: what vell's own X11 backend and CPU painter cost above the least
    # a bare xcb client with one MIT-SHM segment does.
    cpu_goals = {
        "bars_ms": at_most_times(2.50),
        "frame_us": at_most_times(1.50),
        "xserver_us": at_most_times(1.20),
        "idle_ticks": zero(),
        "idle_wakeups": zero(),
        "rss_kb": at_most_plus(12),
        "latency_median_ms": at_most_times(1.10),
        "latency_missed": zero(),
        "close_ms": at_most_times(2.0),
    }
    gl_goals = {
        "first_ms": at_most_times(1.05),
        "bars_ms": at_most_times(1.10),
        "frame_us": at_most_times(0.90),
        "xserver_us": at_most_times(1.10),
        "idle_ticks": zero(),
        "idle_wakeups": zero(),
        "rss_kb": at_most_plus(10),
        "latency_median_ms": at_most_times(1.15),
        "latency_max_ms": no_more_than_floor(),
        "close_ms": at_most_times(1.2),
    }
    cpu = Table("X11 (Xvfb), the CPU painter: vell as shipped against the xcb floor (bare xcb, "
                "one MIT-SHM segment, no GL), and against the GL floor",
                ("figure", "vell", "xcb floor", "ratio", "target", "", "GL floor", "ratio"))
    for r in window_rows(runs, sizes, "vell", "xcb-floor", cpu_goals, other_floor="gl-floor"):
        cpu.add(*r)
    gl = Table("X11 (Xvfb), the GL painter: vell-gl (vell forced to GL) against the GL floor "
               "(xcb, EGL, scissored clears)",
               ("figure", "vell-gl", "GL floor", "ratio", "target", ""))
    for r in window_rows(runs, sizes, "vell-gl", "gl-floor", gl_goals):
        gl.add(*r)
    for table, painter in ((cpu, "CPU painter"), (gl, "GL painter")):
        failed += [f"{r[0]} ({painter})" for r in table.rows if r[5] == "FAIL"]
        table.print()
        print()
    frames = int(runs["vell"][0]["frames"]) if runs["vell"] else 0
    print(f"(medians of {rounds} runs each, alternating the four programs; start-up times of "
          f"each run the median of its starts; {frames} redraws a run, driven by 60 one-pixel "
          "resizes a second; CPU ticks are 1/100 s)")
    programs = ("vell", "xcb-floor", "vell-gl", "gl-floor")
    print("per run (" + " | ".join(programs) + "):")
    for key in ("first_ms", "bars_ms", "frame_us", "xserver_us", "rss_kb", "latency_median_ms",
                "latency_max_ms", "close_ms", "exit"):
        each = lambda p: " ".join(f"{r[key]:g}" for r in runs[p])
        print(f"  {key:18} " + " | ".join(each(p) for p in programs))
    print()
    rss_breakdown(runs, programs)


def rss_breakdown(runs, programs):
    """Where the resident memory lies once the bars show, from smaps, in the run of each
    program whose RSS is the median one (so that its parts add up to the total)."""
    parts = [
        ("binary: code and data, no fonts", "rss.binary_kb"),
        ("compiled-in fonts (resident part)", "rss.fonts_kb"),
        ("ICU data (libicudata)", "rss.icu_kb"),
        ("other shared libraries", "rss.libraries_kb"),
        ("heap and other anonymous memory", "rss.heap_kb"),
        ("thread stacks", "rss.stacks_kb"),
        ("window surface (shared memory: XShm)", "rss.shared_kb"),
        ("other (vdso, other files)", "rss.other_kb"),
    ]
    chosen = {}
    for p in programs:
        measured = [r for r in runs[p] if "rss.binary_kb" in r]
        if measured:
            middle = statistics.median_low([r["rss_kb"] for r in measured])
            chosen[p] = next(r for r in measured if r["rss_kb"] == middle)
    if not chosen:
        return
    names = {"vell": "vell", "xcb-floor": "xcb floor", "vell-gl": "vell-gl",
             "gl-floor": "GL floor"}
    shown = [p for p in programs if p in chosen]
    table = Table("RSS once the bars show, from smaps (MiB; the run with the median RSS)",
                  ["part"] + [names.get(p, p) for p in shown])
    mib = lambda kb: f"{kb / MIB:.2f}"
    for name, key in parts:
        table.add(name, *[mib(chosen[p][key]) for p in shown])
    table.add("sum", *[mib(sum(chosen[p][k] for _, k in parts)) for p in shown])
    table.add("VmRSS read just before", *[mib(chosen[p]["rss_kb"]) for p in shown])
    table.add("threads", *[str(int(chosen[p]["rss.threads"])) for p in shown])
    table.add("fonts compiled in (resident or not)",
              *[mib(chosen[p]["rss.fonts_compiled_kb"]) for p in shown])
    table.print()


def x11_phases(work):
    phases = Runs(f"{work}/x11-phases")
    programs = ("vell", "xcb-floor", "vell-gl", "gl-floor")
    order = ["libraries loaded", "main", "shaper warmed", "display connected", "window created",
             "context current", "shaders compiled", "first frame presented", "list received",
             "text shaped", "glyph masks rasterised", "list drawn", "bars frame presented"]
    names = {"list received": "first list received", "text shaped": "first text shaped",
             "list drawn": "first list drawn"}
    table = Table("start-up phases, ms from exec (medians of the rounds' medians)",
                  ("phase", "vell-marked", "xcb floor", "vell-marked-gl", "GL floor"))
    table.add("exec", *[0.0] * len(programs))
    for phase in order:
        key = "phase." + phase.replace(" ", "_")
        table.add(names.get(phase, phase), *[phases.median(p, key) for p in programs])
    table.add("seen on the server: bars (vell) | first frame (floors)",
              phases.median("vell", "bars_ms"), phases.median("xcb-floor", "first_ms"),
              phases.median("vell-gl", "bars_ms"), phases.median("gl-floor", "first_ms"))
    table.print()


def main():
    work, rounds = sys.argv[1], sys.argv[2]
    failed = []
    microbenchmarks(work, failed)
    print()
    x11_painters(work, rounds, failed)
    print()
    x11_phases(work)
    print()
    start, end = open(f"{work}/load.start").read().split(), open(f"{work}/load.end").read().split()
    print(f"load average (1, 5, 15 min): {' '.join(start)} at the start, {' '.join(end)} at the end")
    print("targets: " + ("all pass" if not failed else "FAIL: " + "; ".join(failed)))


if __name__ == "__main__":
    main()
