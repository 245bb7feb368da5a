#!/usr/bin/env python3
"""What another user of the same machine can do to the installer through shared folders and files, for
tests (run it as that user: SecondUser::Hostile / StartHostile in tests/support/second_user.h). Python 3
standard library only. Every command prints one line when it has done its part ("done", "locked",
"swapped") and ends with 0; a failure ends with 1 and a line on standard error.

    hostile.py make-folder PATH MODE        make PATH (one level) with MODE (octal, umask ignored)
    hostile.py write FILE TEXT              write a file of ours with this text (mode 0644)
    hostile.py plant-link TARGET LINK       make LINK a symbolic link to TARGET (whatever LINK was goes)
    hostile.py plant-hardlink TARGET LINK   make LINK a second name of the file TARGET
    hostile.py swap NEW PATH                rename the file NEW over PATH
    hostile.py watch-swap PATH NEW [SECS]   wait until PATH exists (looking every millisecond, at most SECS
                                            seconds, default 60), then rename NEW over it: the race of a
                                            user who replaces a file between its check and its use
    hostile.py lock PATH [shared|exclusive] hold a flock on PATH (a folder or a file; shared by default)
                                            until standard input closes; prints "locked" once held
"""

import fcntl
import os
import sys
import time


def done(word="done"):
    print(word, flush=True)
    return 0


def replace_with(make, path):
    """Makes the new name beside PATH and renames it over PATH, so that PATH never is missing."""
    temporary = "%s.hostile-%d" % (path, os.getpid())
    make(temporary)
    os.rename(temporary, path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    command, args = argv[1], argv[2:]
    if command == "make-folder":
        os.mkdir(args[0])
        os.chmod(args[0], int(args[1], 8))
        return done()
    if command == "write":
        with open(args[0], "w") as f:
            f.write(args[1])
        os.chmod(args[0], 0o644)
        return done()
    if command == "plant-link":
        replace_with(lambda name: os.symlink(args[0], name), args[1])
        return done()
    if command == "plant-hardlink":
        replace_with(lambda name: os.link(args[0], name), args[1])
        return done()
    if command == "swap":
        os.rename(args[0], args[1])
        return done("swapped")
    if command == "watch-swap":
        limit = time.monotonic() + (float(args[2]) if len(args) > 2 else 60.0)
        while not os.path.lexists(args[0]):
            if time.monotonic() > limit:
                sys.stderr.write("hostile.py: %s never appeared\n" % args[0])
                return 1
            time.sleep(0.001)
        os.rename(args[1], args[0])
        return done("swapped")
    if command == "lock":
        mode = args[1] if len(args) > 1 else "shared"
        fd = os.open(args[0], os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_SH if mode == "shared" else fcntl.LOCK_EX)
        done("locked")
        sys.stdin.read()  # held until the test closes our input
        return 0
    sys.stderr.write("hostile.py: unknown command %s\n" % command)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except OSError as error:
        sys.stderr.write("hostile.py: %s\n" % error)
        sys.exit(1)
