#!/usr/bin/python3
"""Drives the installer's window as a screen reader or a UI automation tool would: through the
accessibility bus (AT-SPI), finding controls by role and name and pressing them.

    a11y_driver.py BIN_DIR SERVER_SCRIPT

Runs inside a D-Bus session (dbus-run-session) with DISPLAY naming an X server (Xvfb). Makes a sample
package with the package builder, serves it with the scripted HTTP server on 127.0.0.1, and then:
  1. a whole quick install: "立即安装", the progress page, "安装完成", "立即体验";
  2. a refusal box: with the product running, the installer says so in a box whose "知道了" ends it.
Exits 0 when both went as a user would see them.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

BIN, SERVER = sys.argv[1], sys.argv[2]
WAIT = float(os.environ.get("A11Y_WAIT", "60"))


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def find(root, role, name, showing=True):
    """The first descendant of `root` with this role and name (and showing, when asked), breadth first."""
    queue = [root]
    while queue:
        acc = queue.pop(0)
        try:
            if acc.getRole() == role and acc.name == name and (
                    not showing or acc.getState().contains(pyatspi.STATE_SHOWING)):
                return acc
            queue.extend(acc.getChildAtIndex(i) for i in range(acc.childCount))
        except Exception:  # an object that went away while we looked
            continue
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def dump(acc, depth=0, out=None):
    """The tree under `acc`, one line per object: role, name, showing."""
    out = [] if out is None else out
    try:
        showing = acc.getState().contains(pyatspi.STATE_SHOWING)
        out.append("%s%s %r%s" % ("  " * depth, acc.getRoleName(), acc.name, "" if showing else " (hidden)"))
        for i in range(acc.childCount):
            dump(acc.getChildAtIndex(i), depth + 1, out)
    except Exception as e:
        out.append("%s? %s" % ("  " * depth, e))
    return out


def wait_for(what, probe, process):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        if process.poll() is not None:
            fail("the installer ended (exit %s) while waiting for %s" % (process.returncode, what))
        time.sleep(0.1)
    desktop = pyatspi.Registry.getDesktop(0)
    app = application(process.pid)
    fail("no %s; the installer's tree:\n%s\napplications: %s" % (
        what, "\n".join(dump(app)) if app else "(none)",
        [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]))


def press(acc, what):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click", "toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def control(process, role, name):
    def probe():
        app = application(process.pid)
        return find(app, role, name) if app else None
    return wait_for("%s \"%s\"" % (role, name), probe, process)


def start(command, env):
    """Starts the installer. Another test run on this machine may hold the user's single-instance lock
    for a while (the installer then exits at once with -1): wait for it to end."""
    deadline = time.monotonic() + 5 * WAIT
    while True:
        process = subprocess.Popen(command, env=env)
        try:
            if process.wait(1.0) == 255 and time.monotonic() < deadline:
                time.sleep(0.5)
                continue
        except subprocess.TimeoutExpired:
            pass
        return process


def main():
    work = tempfile.mkdtemp(prefix="vozizur-a11y-")
    env = dict(os.environ)
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("APPDATA", "roaming"),
                      ("XDG_RUNTIME_DIR", "runtime")):
        os.makedirs(os.path.join(work, sub), mode=0o700)
        env[name] = os.path.join(work, sub)
    env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "http_proxy": "",
                "https_proxy": "", "VOZIZUR_URL_OPENER": "/bin/true"})

    product = os.path.join(work, "product")
    os.makedirs(os.path.join(product, "bin"))
    with open(os.path.join(product, "bin/vozizur"), "w") as f:
        f.write("#!/bin/true\n")
    os.chmod(os.path.join(product, "bin/vozizur"), 0o755)
    with open(os.path.join(product, "data.bin"), "wb") as f:
        f.write(os.urandom(1536 * 1024))
    package, www = os.path.join(work, "vozizur.exe"), os.path.join(work, "www")
    subprocess.run([os.path.join(BIN, "vozizur-mkpackage"), product, package, "--exe", "bin/vozizur",
                    "--version", "1.0.0"], check=True, stdout=subprocess.DEVNULL)
    path = subprocess.run([os.path.join(BIN, "vozizur-publish"), package, www], check=True,
                          capture_output=True, text=True).stdout.strip()
    script = os.path.join(work, "server.json")
    with open(script, "w") as f:
        json.dump({"routes": [{"path": path, "file": os.path.join(www, path.lstrip("/"))}]}, f)
    server = subprocess.Popen([sys.executable, SERVER, "serve", "--script", script], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    port = server.stdout.readline().split()[1]
    installer = [os.path.join(BIN, "vozizur-installer"), "-downloadurl=http://127.0.0.1:%s%s" % (port, path),
                 "-analyticsurl=http://127.0.0.1:9/sa", "-isenableappanalytics=false"]

    # 1. A whole quick install.
    run = start(installer, env)
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "立即安装"), "立即安装")
    control(run, pyatspi.ROLE_PROGRESS_BAR, "安装进度")
    control(run, pyatspi.ROLE_LABEL, "安装完成")
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "立即体验"), "立即体验")
    try:
        code = run.wait(WAIT)
    except subprocess.TimeoutExpired:
        run.kill()
        fail("the installer did not end after 立即体验")
    if code != 0:
        fail("the installer ended with %d" % code)
    print("ok: a whole quick install through the accessibility bus", flush=True)

    # 2. A refusal box: the product runs while an installation exists.
    running = os.path.join(work, "vozizur.exe")
    shutil.copy("/bin/sleep", running)
    product_run = subprocess.Popen([running, "60"])
    try:
        time.sleep(0.2)
        run = start(installer, env)
        control(run, pyatspi.ROLE_LABEL, "安装程序检测到Vozizur\n正在运行，请退出程序后再安装")
        press(control(run, pyatspi.ROLE_PUSH_BUTTON, "知道了"), "知道了")
        try:
            code = run.wait(WAIT)
        except subprocess.TimeoutExpired:
            run.kill()
            fail("the installer did not end after 知道了")
        if code != 0:
            fail("the installer ended with %d after the refusal" % code)
    finally:
        product_run.kill()
        product_run.wait()
    print("ok: the refusal box through the accessibility bus", flush=True)
    server.stdin.close()
    server.wait()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
