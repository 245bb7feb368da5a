#!/usr/bin/env python3
"""scripts/check-layers refuses each forbidden include and each link that brings Qt below the Qt layers,
with its file and line, and accepts the allowed ones. Run: check_layers_test.py CHECK_LAYERS"""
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
    # curl's headers: the engines and the HTTP library wrapper only.
    ("download/c.cpp", "#include <curl/curl.h>\n", None),
    ("platform/http_library_posix.cpp", "#include <curl/curl.h>\n", None),
    ("platform/file_posix.cpp", "#include <curl/curl.h>\n", "platform/file_posix.cpp:1:"),
    ("core/c.cpp", "#include <string>\n#include <curl/curl.h>\n", "core/c.cpp:2:"),
    ("app/c.cpp", "#include <curl/easy.h>\n", "app/c.cpp:1:"),
    # OpenSSL's headers: download/ and tools/ only.
    ("download/s.cpp", "#include <openssl/evp.h>\n", None),
    ("tools/p.cpp", "#include <openssl/pem.h>\n", None),
    ("core/s.cpp", "#include <string>\n#include <openssl/evp.h>\n", "core/s.cpp:2:"),
    ("platform/s_posix.cpp", "#include <openssl/sha.h>\n", "platform/s_posix.cpp:1:"),
    # The system's headers: platform/ only (and the setup stub, a program of its own).
    ("platform/f_posix.cpp", "#include <unistd.h>\n#include <sys/stat.h>\n#include <dlfcn.h>\n", None),
    ("core/p.cpp", "#include <cstdio>\n#include <sys/stat.h>\n", "core/p.cpp:2:"),
    ("ui/p.cpp", "#include <QWidget>\n#include <unistd.h>\n", "ui/p.cpp:2:"),
    ("app/p.cpp", "#include <signal.h>\n", "app/p.cpp:1:"),
    ("utils/p.cpp", "#include <pthread.h>\n", "utils/p.cpp:1:"),
    ("tools/setup_stub_main.cpp", "#include <fcntl.h>\n#include <unistd.h>\n", None),
    ("tools/mkpackage_main.cpp", "#include <fcntl.h>\n", "tools/mkpackage_main.cpp:1:"),
    ("utils/std.cpp", "#include <csignal>\n#include <cstring>\n#include <string.h>\n", None),
    ("tests/t2.cpp", "#include <unistd.h>\n#include <curl/curl.h>\n", None),
    # The link graph: no Qt target below the Qt layers, directly or through another target.
    ({"platform/CMakeLists.txt": "add_library(platform STATIC a.cpp)\n"
                                 "add_library(platform_qt STATIC b_qt.cpp)\n"
                                 "target_link_libraries(platform_qt PUBLIC platform PRIVATE Qt6::DBus)\n",
      "download/CMakeLists.txt": "add_library(download STATIC d.cpp)\n"
                                 "target_link_libraries(download PUBLIC platform)\n",
      "ui/CMakeLists.txt": "add_library(ui STATIC w.cpp)\ntarget_link_libraries(ui PUBLIC platform_qt Qt6::Widgets)\n"},
     None),
    ({"platform/CMakeLists.txt": "add_library(platform_qt STATIC b_qt.cpp)\n"
                                 "target_link_libraries(platform_qt PRIVATE Qt6::Core)\n",
      "download/CMakeLists.txt": "add_library(download STATIC d.cpp)\n\n"
                                 "target_link_libraries(download\n  PUBLIC utils\n  PRIVATE platform_qt)\n"},
     "download/CMakeLists.txt:3: download (download) may not link Qt, but links platform_qt -> Qt6::Core"),
    ({"platform/CMakeLists.txt": "add_library(platform_qt STATIC b_qt.cpp)\n"
                                 "target_link_libraries(platform_qt PRIVATE Qt6::Core)\n",
      "download/CMakeLists.txt": "add_library(download STATIC d.cpp)\ntarget_link_libraries(download PUBLIC platform)\n",
      "core/CMakeLists.txt": "add_library(core STATIC s.cpp)\n"
                             "target_link_libraries(core PUBLIC download $<$<CONFIG:Debug>:platform_qt>)\n"
                             "# target_link_libraries(core PRIVATE Qt6::Core)\n"},
     None),
    ({"platform/CMakeLists.txt": "add_library(platform_qt STATIC b_qt.cpp)\n"
                                 "target_link_libraries(platform_qt PRIVATE Qt6::Core)\n",
      "download/CMakeLists.txt": "add_library(download STATIC d.cpp)\n"
                                 "target_link_libraries(download PRIVATE platform_qt)\n",
      "core/CMakeLists.txt": "add_library(core STATIC s.cpp)\ntarget_link_libraries(core PUBLIC download)\n"},
     "core/CMakeLists.txt:2: core (core) may not link Qt, but links download -> platform_qt -> Qt6::Core"),
]

failures = 0
for case in CASES:
    files, expected = (case[0], case[1]) if isinstance(case[0], dict) else ({case[0]: case[1]}, case[2])
    path, text = next(iter(files.items())) if len(files) == 1 else ("(tree)", " | ".join(files))
    with tempfile.TemporaryDirectory() as root:
        for name, content in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(content)
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        ok = (run.returncode == 0 and run.stdout == "") if expected is None else (
            run.returncode == 1 and run.stdout.startswith(expected))
        if not ok:
            failures += 1
            print(f"FAIL {path}: {text!r}: expected {expected or 'no problem'}, got rc={run.returncode} "
                  f"{run.stdout!r}")
print(f"{len(CASES) - failures}/{len(CASES)} cases passed")
sys.exit(1 if failures else 0)
