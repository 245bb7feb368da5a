#!/usr/bin/env python3
"""scripts/check-layers refuses each forbidden include with its file and line, and accepts the allowed
ones (including those of the coming toolkit/ and ui/ folders). Run: check_layers_test.py CHECK_LAYERS"""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# (file, text, expected problem or None)
CASES = [
    ("utils/a.cpp", '#include "utils/b.h"\n#include "platform/c.h"\n', None),
    ("download/a.cpp", '#include "analytics/tracker/reporting.h"\n', "download/a.cpp:1:"),
    ("analytics/tracker/a.cpp", '#include <map>\n#include "core/installer_config.h"\n',
     "analytics/tracker/a.cpp:2:"),
    ("analytics/env/a.cpp", '#include "analytics/core/sdk.h"\n', "analytics/env/a.cpp:1:"),
    ("analytics/core/a.cpp", '#include "analytics/env/x.h"\n', None),
    ("utils/q.cpp", "#include <QString>\n", "utils/q.cpp:1:"),
    ("core/q.cpp", "#include <QtCore/QObject>\n", "core/q.cpp:1:"),
    ("platform/file_posix.cpp", "#include <QDir>\n", "platform/file_posix.cpp:1:"),
    ("platform/network_qt.cpp", "#include <QtDBus/QDBusInterface>\n", None),
    ("platform/up.cpp", '\n\n  #  include "utils/text.h"\n', "platform/up.cpp:3:"),
    ("toolkit/w.cpp", '#include <QWidget>\n#include "platform/clock.h"\n', None),
    ("toolkit/bad.cpp", '#include "core/setup_runner.h"\n', "toolkit/bad.cpp:1:"),
    ("toolkit/bad2.cpp", '#include "utils/text.h"\n', "toolkit/bad2.cpp:1:"),
    ("ui/w.cpp", '#include <QWidget>\n#include "toolkit/x.h"\n#include "core/y.h"\n#include "download/z.h"\n'
     '#include "analytics/tracker/reporting.h"\n#include "utils/text.h"\n', None),
    ("ui/bad.cpp", '#include "app/silent_installer.h"\n', "ui/bad.cpp:1:"),
    ("core/bad.h", '#include "ui/main_window.h"\n', "core/bad.h:1:"),
    ("app/m.cpp", '#include <QCoreApplication>\n#include "ui/a.h"\n#include "core/b.h"\n', None),
    ("tests/t.cpp", '#include "app/silent_installer.h"\n#include <QString>\n', None),
]

failures = 0
for path, text, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        ok = (run.returncode == 0 and run.stdout == "") if expected is None else (
            run.returncode == 1 and run.stdout.startswith(expected))
        if not ok:
            failures += 1
            print(f"FAIL {path}: {text!r}: expected {expected or 'no problem'}, got rc={run.returncode} "
                  f"{run.stdout!r}")
print(f"{len(CASES) - failures}/{len(CASES)} cases passed")
sys.exit(1 if failures else 0)
