#!/usr/bin/env python3
"""scripts/ctest-in-traps fails a run that writes into the trap home or XDG folders (even a file made and
removed again) or sends a request through the proxy variables, passes a run that does neither, and keeps
ctest's own failure. Run: ctest_in_traps_test.py CTEST_IN_TRAPS"""
import os
import subprocess
import sys
import tempfile

RUNNER = sys.argv[1]

# What the stand-in for ctest does; whether the run must pass; what the output must name.
CASES = [
    ("pass", "", 0, None),
    ("a file in the home", "open(os.path.join(os.environ['HOME'], 'x'), 'w').close()", 1, "/home/x"),
    ("a folder in the state folder", "os.makedirs(os.environ['XDG_STATE_HOME'] + '/Vozizur/log')", 1, "/state/Vozizur"),
    ("a file made and removed in the cache",
     "p = os.environ['XDG_CACHE_HOME'] + '/y'; open(p, 'w').close(); os.remove(p)", 1, "/cache"),
    ("a request through the proxy",
     "import urllib.request\ntry:\n    urllib.request.urlopen('http://127.0.0.1:9/sa', timeout=30)\n"
     "except Exception:\n    pass", 1, "GET http://127.0.0.1:9/sa"),
    ("ctest failed", "sys.exit(8)", 8, None),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for name, action, expected, named in CASES:
        fake = os.path.join(work, "ctest.py")
        with open(fake, "w") as f:
            f.write("import os, sys\n" + action + "\n")
        run = subprocess.run([RUNNER], env=dict(os.environ, CTEST="%s %s" % (sys.executable, fake)),
                             capture_output=True, text=True)
        if run.returncode != expected or (named is not None and named not in run.stderr):
            print("FAIL %s: exit %d (expected %d), output:\n%s" % (name, run.returncode, expected, run.stderr))
            failures += 1
sys.exit(1 if failures else 0)
