#!/usr/bin/env python3
"""Start-up cost of vantor-cli: wall time, peak resident memory and shared libraries loaded
for `--version`, `drives` and `audio info FILE`, five runs each (min, median, max), next to
/bin/true as the floor of starting any process on this machine.

    startup.py VANTOR_CLI [RUNS]

`drives` runs against an empty virtual bus folder of its own, so no real drive is asked."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


QUIET = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]


def wall_ms(argv, env):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=QUIET)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return elapsed * 1000.0


def peak_mib(argv, env):
    # A child of this interpreter would count the interpreter's pages in its peak (the peak
    # survives exec); GNU time's own child starts small.
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.strip().splitlines()[-1]) / 1024.0


def libraries(argv, env):
    # The loader lists what it maps for the program (as ldd does); dlopen'ed modules are not in it.
    traced = dict(env, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run(argv[:1], env=traced, capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if "=>" in line or line.strip().startswith("/"))


def row(name, argv, env, runs):
    times = [wall_ms(argv, env) for _ in range(runs)]
    rss = [peak_mib(argv, env) for _ in range(runs)]
    def mmm(values, fmt):
        return "/".join(fmt.format(v) for v in (min(values), statistics.median(values), max(values)))
    libs = libraries(argv, env) if argv[0] != "/bin/true" else "-"
    print(f"{name:<14} {mmm(times, '{:.1f}'):>20} {mmm(rss, '{:.1f}'):>20} {libs:>6}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="vantor-startup-")
    try:
        env = dict(os.environ, VANTOR_VBUS_DIR=os.path.join(work, "vbus"), VANTOR_TRANSPORT="library",
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"))
        song = os.path.join(work, "tone.mp3")
        if not os.access("/usr/bin/time", os.X_OK):
            sys.exit("GNU time measures the peak memory (scripts/setup.sh test)")
        if shutil.which("ffmpeg"):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=5",
                            "-ac", "2", "-ar", "44100", song], check=True)
        else:
            sys.exit("ffmpeg makes the audio file (scripts/setup.sh test)")
        # One untimed run of each fills the page cache.
        cases = [("true", ["/bin/true"]), ("--version", [cli, "--version"]), ("drives", [cli, "drives"]),
                 ("audio info", [cli, "audio", "info", song])]
        for _, argv in cases:
            wall_ms(argv, env)
        print(f"{'command':<14} {'ms min/med/max':>20} {'MiB min/med/max':>20} {'libs':>6}")
        for name, argv in cases:
            row(name, argv, env, runs)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
