#!/usr/bin/python3
"""Drives the installer's window as a screen reader or a UI automation tool would: through the
accessibility bus (AT-SPI), finding controls by role and name and pressing them.

    a11y_driver.py BIN_DIR SERVER_SCRIPT

Runs inside a D-Bus session (dbus-run-session) on a display server (tests/support/display_session:
Xvfb, an X11 window manager with its compositor, or weston). Under an X11 window manager the buttons
"自定义安装" and "立即安装" are clicked with the real mouse (xdotool) where the bus says they are. Makes a sample
package with the package builder, serves it with the scripted HTTP server on 127.0.0.1, and then:
  1. a whole quick install, on the way finding every control of the first two pages by role and name
     (and those of the page not shown not showing), the folder dialog opened with "浏览" and cancelled,
     the exit tip ("确定", "取消"), the network tip of
     a failed download and its "重试", the progress bar and text, "安装完成", "立即体验";
  2. the tip offered for an existing installation ("安装最新版本", "打开软件"), closed;
  3. a refusal box: with the product running, the installer says so in a box whose "知道了" ends it.
Exits 0 when all went as a user would see them; a failure names the control that was not found.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

BIN, SERVER = sys.argv[1], sys.argv[2]
WAIT = float(os.environ.get("A11Y_WAIT", "60"))

B, C, T = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT
# The controls a user acts on, by role and accessible name, page by page.
PAGE0_ONLY = [(B, "自定义安装"), (C, "已同意"), (C, "《用户许可协议》")]
PAGE0 = [(B, "立即安装")] + PAGE0_ONLY
PAGE1_ONLY = [(B, "返回"), (T, "安装路径"), (B, "浏览"), (C, "创建桌面快捷方式"), (C, "添加到快速启动栏")]
PAGE1 = PAGE1_ONLY + [(B, "立即安装")]
PROGRESS_ONLY = [(pyatspi.ROLE_PROGRESS_BAR, "安装进度"), (B, "立即体验")]
WINDOW = [(B, "最小化"), (B, "关闭")]
ROLE_NAMES = {B: "push button", C: "check box", T: "text", pyatspi.ROLE_LABEL: "label",
              pyatspi.ROLE_PROGRESS_BAR: "progress bar"}
PROGRESS_TEXT = re.compile(r"正在安装中:\d+%")


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def named(acc, name):
    return name.match(acc.name or "") if isinstance(name, re.Pattern) else acc.name == name


def find_all(root, role, name, showing=True):
    """The descendants of `root` with this role and name (a text or a pattern; and showing, when
    asked), breadth first."""
    found, queue = [], [root]
    while queue:
        acc = queue.pop(0)
        try:
            if acc.getRole() == role and named(acc, name) and (
                    not showing or acc.getState().contains(pyatspi.STATE_SHOWING)):
                found.append(acc)
            queue.extend(acc.getChildAtIndex(i) for i in range(acc.childCount))
        except Exception:  # an object that went away while we looked
            continue
    return found


def find(root, role, name, showing=True):
    """The first descendant of `root` with this role and name (and showing, when asked), breadth first."""
    queue = [root]
    while queue:
        acc = queue.pop(0)
        try:
            if acc.getRole() == role and named(acc, name) and (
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


# Under an X11 window manager a user clicks with the mouse: the click goes through the X server to
# whichever window lies there, so a window stacked over the installer's would take it.
REAL_CLICKS = os.environ.get("VOZIZUR_DISPLAY_KIND") in ("openbox", "xfwm4")


def click(process, acc, what):
    """Presses `acc`: with the real mouse at its centre under an X11 window manager, else through the
    bus. The mouse goes there first; the button is pressed once the X server finds one of the
    installer's windows under it (a window just closed, or still being mapped, is gone or there)."""
    if not REAL_CLICKS:
        press(acc, what)
        return
    extents = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        fail("%s has no place on the screen" % what)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    windows = set()
    deadline = time.monotonic() + WAIT
    under = None
    while time.monotonic() < deadline:
        windows = set(subprocess.run(["xdotool", "search", "--pid", str(process.pid)], capture_output=True,
                                     text=True).stdout.split())
        where = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout.split())
        under = where.get("WINDOW")
        # The window under the mouse is one of the installer's, or the window manager's frame round one.
        if under in windows:
            break
        if under:
            tree = subprocess.run(["xwininfo", "-tree", "-id", under], capture_output=True, text=True).stdout
            if any(re.search(r"\b0x%x\b" % int(w), tree) for w in windows):
                break
        time.sleep(0.1)
    else:
        fail("the mouse over %s at %d,%d is over window %s, none of the installer's %s" % (
            what, x, y, under, sorted(windows)))
    subprocess.run(["xdotool", "click", "1"], check=True)


def describe(role, name):
    return "%s \"%s\"" % (ROLE_NAMES.get(role, role), name.pattern if isinstance(name, re.Pattern) else name)


def control(process, role, name, within=None):
    """Waits (bounded) for a showing control with this role and name, in `within` or anywhere in the
    installer."""
    def probe():
        root = within or application(process.pid)
        return find(root, role, name) if root else None
    return wait_for(describe(role, name), probe, process)


def box(process, *buttons):
    """Waits for a box ("消息框") showing all these (role, name) controls and its "关闭"; the box."""
    def probe():
        app = application(process.pid)
        if not app:
            return None
        windows = [w for role in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG)
                   for w in find_all(app, role, "消息框")]
        for window in windows:
            if all(find(window, role, name) for role, name in buttons):
                return window
        return None
    window = wait_for("a box with %s" % ", ".join(describe(r, n) for r, n in buttons), probe, process)
    control(process, pyatspi.ROLE_PUSH_BUTTON, "关闭", within=window)
    return window


SHOTS = os.environ.get("A11Y_SCREENSHOTS")


def screenshot(name):
    """What the screen shows, as A11Y_SCREENSHOTS/<display kind>-<name>.png, when that folder is set:
    through weston's screenshooter on Wayland, from the root window on X11."""
    if not SHOTS:
        return
    os.makedirs(SHOTS, exist_ok=True)
    kind = os.environ.get("VOZIZUR_DISPLAY_KIND", "x11")
    target = os.path.join(SHOTS, "%s-%s.png" % (kind, name))
    time.sleep(0.5)  # the last paint on its way to the screen
    if os.environ.get("WAYLAND_DISPLAY"):
        folder = tempfile.mkdtemp(prefix="vozizur-shot-")
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True)
        shutil.move(os.path.join(folder, os.listdir(folder)[0]), target)
        shutil.rmtree(folder, ignore_errors=True)
    else:
        subprocess.run(["import", "-window", "root", target], check=True)


def gone(process, role, name):
    """Waits (bounded) until no control with this role and name shows: a closed box has gone from the
    screen before a user clicks what it covered or blocked."""
    def probe():
        app = application(process.pid)
        return app is not None and not find_all(app, role, name)
    wait_for("%s to go" % describe(role, name), probe, process)


def check_page(process, shown, hidden, page):
    """Every control of `shown` is found showing, once; none of `hidden` is reported as showing."""
    for role, name in shown:
        control(process, role, name)
    app = application(process.pid)
    for role, name in shown:
        count = len(find_all(app, role, name))
        if count != 1:
            fail("%d showing controls %s on %s (one expected)" % (count, describe(role, name), page))
    for role, name in hidden:
        if find_all(app, role, name):
            fail("%s is reported as showing on %s, which does not show it" % (describe(role, name), page))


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
    # The installer gets a runtime folder of its own; the Wayland display is named by its full path.
    if env.get("WAYLAND_DISPLAY") and not env["WAYLAND_DISPLAY"].startswith("/"):
        env["WAYLAND_DISPLAY"] = os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"])
    # Every folder the installer writes to (its default installation folder under a user's home, the
    # settings, the trace) is in the work folder, and no proxy stands between it and 127.0.0.1.
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache"), ("APPDATA", "roaming"),
                      ("XDG_RUNTIME_DIR", "runtime"), ("XDG_DATA_DIRS", "share")):
        os.makedirs(os.path.join(work, sub), mode=0o700)
        env[name] = os.path.join(work, sub)
    for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
        env.pop(name, None)
    env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "VOZIZUR_URL_OPENER": "/bin/true"})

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

    def serve(route):
        # The server re-reads its script when the modification time changes: make sure it does.
        mtime = os.stat(script).st_mtime if os.path.exists(script) else 0
        with open(script, "w") as f:
            json.dump({"routes": [dict(route, path=path)]}, f)
        os.utime(script, (mtime + 2, mtime + 2))

    serve({"status": 404, "body": "not here\n"})  # the first download fails
    server = subprocess.Popen([sys.executable, SERVER, "serve", "--script", script], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    port = server.stdout.readline().split()[1]
    installer = [os.path.join(BIN, "vozizur-installer"), "-downloadurl=http://127.0.0.1:%s%s" % (port, path),
                 "-analyticsurl=http://127.0.0.1:9/sa", "-isenableappanalytics=false"]

    # 1. A whole quick install.
    run = start(installer, env)
    check_page(run, PAGE0 + WINDOW, PAGE1_ONLY + PROGRESS_ONLY, "the first page")
    screenshot("page0")
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "关闭"), "关闭")
    exit_tip = box(run, (pyatspi.ROLE_PUSH_BUTTON, "确定"), (pyatspi.ROLE_PUSH_BUTTON, "取消"))
    screenshot("exit-tip-over-main")
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "取消", within=exit_tip), "取消")
    gone(run, pyatspi.ROLE_PUSH_BUTTON, "确定")
    click(run, control(run, pyatspi.ROLE_PUSH_BUTTON, "自定义安装"), "自定义安装")
    control(run, pyatspi.ROLE_PUSH_BUTTON, "返回")
    check_page(run, PAGE1 + WINDOW, PAGE0_ONLY + PROGRESS_ONLY, "the custom install page")
    screenshot("page1")
    # The folder dialog opens over the window and closes again with its cancel button.
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "浏览"), "浏览")
    dialog = wait_for("the folder dialog \"选择一个文件夹\"", lambda: next(iter(
        [d for role in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
         for d in find_all(application(run.pid), role, "选择一个文件夹")]), None), run)
    screenshot("folder-dialog")
    cancel = wait_for("the folder dialog's cancel button", lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Cancel")
                      or find(dialog, pyatspi.ROLE_PUSH_BUTTON, "取消"), run)
    press(cancel, "the folder dialog's cancel button")
    wait_for("the folder dialog to close", lambda: not [
        d for role in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW)
        for d in find_all(application(run.pid), role, "选择一个文件夹")], run)
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "返回"), "返回")
    control(run, pyatspi.ROLE_PUSH_BUTTON, "自定义安装")
    check_page(run, PAGE0 + WINDOW, PAGE1_ONLY + PROGRESS_ONLY, "the first page again")
    click(run, control(run, pyatspi.ROLE_PUSH_BUTTON, "立即安装"), "立即安装")
    tip = box(run, (pyatspi.ROLE_PUSH_BUTTON, "重试"))
    serve({"file": os.path.join(www, path.lstrip("/"))})
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "重试", within=tip), "重试")
    control(run, pyatspi.ROLE_PROGRESS_BAR, "安装进度")
    control(run, pyatspi.ROLE_LABEL, PROGRESS_TEXT)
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

    # 2. The tip for an existing installation, closed with its "关闭".
    run = start(installer, env)
    tip = box(run, (pyatspi.ROLE_PUSH_BUTTON, "安装最新版本"), (pyatspi.ROLE_PUSH_BUTTON, "打开软件"))
    press(control(run, pyatspi.ROLE_PUSH_BUTTON, "关闭", within=tip), "关闭")
    try:
        code = run.wait(WAIT)
    except subprocess.TimeoutExpired:
        run.kill()
        fail("the installer did not end after the existing installation's tip was closed")
    if code != 0:
        fail("the installer ended with %d after the existing installation's tip was closed" % code)
    print("ok: the existing installation's tip through the accessibility bus", flush=True)

    # 3. A refusal box: the product runs while an installation exists.
    running = os.path.join(work, "vozizur.exe")
    shutil.copy("/bin/sleep", running)
    product_run = subprocess.Popen([running, "60"])
    try:
        time.sleep(0.2)
        run = start(installer, env)
        control(run, pyatspi.ROLE_LABEL, "安装程序检测到Vozizur\n正在运行，请退出程序后再安装")
        refusal = box(run, (pyatspi.ROLE_PUSH_BUTTON, "知道了"))
        press(control(run, pyatspi.ROLE_PUSH_BUTTON, "知道了", within=refusal), "知道了")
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
