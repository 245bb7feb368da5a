#!/usr/bin/env python3
"""clang's thread-safety analysis, with the flags scripts/check-thread-safety builds with, accepts the
house's lock pattern (platform/mutex.h) and refuses each mistake of tests/platform/thread_safety_faults.cpp
as an error. Run: thread_safety_test.py CLANGXX SOURCE_ROOT"""
import os
import subprocess
import sys

CLANGXX, ROOT = sys.argv[1], sys.argv[2]
SOURCE = os.path.join(ROOT, "tests", "platform", "thread_safety_faults.cpp")
FLAGS = ["-std=c++20", "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety", "-I", ROOT]

# (FAULT, what the error must say; None: compiles without a word)
CASES = [
    (0, None),
    (1, "writing variable 'count_' requires holding mutex 'mutex_' exclusively"),
    (2, "reading variable 'count_' requires holding mutex 'mutex_'"),
    (3, "calling function 'BumpLocked' requires holding mutex 'mutex_' exclusively"),
    (4, "cannot call function 'Bump' while mutex 'mutex_' is held"),
    (5, "reading variable 'count_' requires holding mutex 'mutex_'"),
    (6, "mutex 'mutex_' is still held at the end of function"),
    (7, "calling function 'Wait' requires holding mutex 'mutex_' exclusively"),
]

failures = []
for fault, expected in CASES:
    try:
        run = subprocess.run([CLANGXX, *FLAGS, f"-DFAULT={fault}", SOURCE], capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit(f"{CLANGXX} not found: scripts/deps installs clang")
    if expected is None:
        if run.returncode != 0 or run.stderr.strip():
            failures.append(f"FAULT={fault}: expected a clean compile, got {run.returncode}:\n{run.stderr}")
    elif run.returncode == 0 or expected not in run.stderr or "[-Werror,-Wthread-safety" not in run.stderr:
        failures.append(f"FAULT={fault}: expected the error '{expected}', got {run.returncode}:\n{run.stderr}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
