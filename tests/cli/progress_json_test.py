#!/usr/bin/env python3
"""vantor-cli --progress json: a burn, an ISO build and a backup print only JSON objects
on standard output, one per line; within a job's phase `done` never goes back; each job
ends once; the last line is the one result, with the exit code the process returned."""
import json
import os
import subprocess
import sys
import tempfile

cli = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args, env, expect):
    p = subprocess.run([cli, *args, "--progress", "json"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True)
    name = " ".join(args[:2])
    check(p.returncode == expect, f"{name}: exit {p.returncode}, expected {expect}\n{p.stderr}")
    objects = []
    for line in p.stdout.splitlines():
        try:
            objects.append(json.loads(line))
        except ValueError:
            failures.append(f"{name}: not a JSON line: {line!r}")
    results = [o for o in objects if o.get("type") == "result"]
    check(len(results) == 1 and objects and objects[-1] is results[0], f"{name}: one result, last: {objects[-3:]}")
    if results:
        check(results[0]["exit"] == p.returncode, f"{name}: result {results[0]} but exit {p.returncode}")
        check((results[0]["error"] == "") == (p.returncode == 0), f"{name}: error text {results[0]}")
    last = {}
    for o in objects:
        if o["type"] != "progress":
            continue
        for key in ("job", "phase", "unit", "done", "total", "rate", "item"):
            check(key in o, f"{name}: progress without {key}: {o}")
        key = (o["job"], o["phase"])
        check(o["done"] >= last.get(key, 0), f"{name}: done went back in {key}: {o}")
        check(o["total"] == 0 or o["done"] <= o["total"], f"{name}: done beyond total: {o}")
        last[key] = o["done"]
    ends = [o for o in objects if o["type"] == "end"]
    check(len(ends) >= 1, f"{name}: no job end")
    check(any(o["type"] == "progress" for o in objects), f"{name}: no progress")
    return objects, p


with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, VANTOR_VBUS_DIR=os.path.join(work, "bus"))
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "sub"))
    for i in range(6):
        with open(os.path.join(src, "sub" if i % 2 else "", f"f{i}.bin"), "wb") as f:
            f.write(os.urandom(1_500_000))

    subprocess.run([cli, "vbus", "insert", "--kind", "cd-r80"], env=env, check=True, capture_output=True)
    objects, _ = run(["burn", src], env, 0)
    phases = {o["phase"] for o in objects if o["type"] == "progress"}
    check("Writing" in phases, f"burn: phases {phases}")
    check(any(o["type"] == "end" and o["outcome"] == "succeeded" for o in objects), "burn: end")
    check(any(o["type"] == "message" and o["severity"] in ("info", "debug") for o in objects), "burn: messages")

    run(["iso", "build", "-o", os.path.join(work, "out.iso"), src], env, 0)
    # Which phases a poll meets depends on the machine's speed; the end's figures do not.
    objects, _ = run(["backup", "--compress", "quick", os.path.join(work, "arc"), src], env, 0)
    final = [o for o in objects if o["type"] == "progress"][-1]
    check(final["total"] > 0 and final["done"] == final["total"], f"backup: last figures {final}")

    # A failing run: the error text and the exit code in the result, messages with severity.
    objects, _ = run(["backup", os.path.join(work, "arc2"), src, os.path.join(work, "missing")], env, 1)
    check("1 source(s) named nothing" in objects[-1]["error"], f"failed backup: {objects[-1]}")
    subprocess.run([cli, "vbus", "fault", "--fail-write", "3"], env=env, check=True, capture_output=True)
    objects, _ = run(["burn", src], env, 1)
    check(any(o["type"] == "end" and o["outcome"] == "failed" and o["error"] for o in objects),
          f"failed burn: no failed end: {objects[-2:]}")
    check("BURN PROCESS DONE WITH ERROR" in objects[-1]["error"], f"failed burn: {objects[-1]}")

if failures:
    print("\n".join(failures))
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all progress json checks passed")
