"""What a local user's processes do while a root updater runs, for tests/test_hostile_user.py.
Each command runs until the stop file exists, then exits 0.

  swap-folder FOLDER TARGET WATCH STOP
      Once the run's copy shows in WATCH, keeps exchanging FOLDER with a symbolic link to
      TARGET, each time in one step; leaves FOLDER in place when it stops.
  append STOP LOG FOREIGN FOLDER...
      Keeps trying to open for appending every name directly in each FOLDER (never through a
      link, never blocking) and appends FOREIGN's bytes to what opens; writes each name it
      could open to LOG, once, and looks once more after STOP appears.
  grow WATCH DOWNLOAD FOREIGN STOP
      Once the run's copy shows in WATCH, keeps appending FOREIGN's bytes to DOWNLOAD."""

import ctypes
import os
import sys
import time

AT_FDCWD = -100
RENAME_EXCHANGE = 2


def exchange(libc, first, second):
    """Swaps two names in one step (renameat2 with RENAME_EXCHANGE)."""
    return libc.renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0


def swap_folder(folder, target, watch, stop):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                               ctypes.c_uint]
    link = folder + ".link"
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(target, link)
    names = [os.fsencode(folder), os.fsencode(link)]
    # Swapping from the start would mostly have the run refuse the link on its way in; the
    # removal comes after the copy, so the swapping starts once the copy shows in WATCH (or
    # when the run would have made it, should it have no name there).
    started = time.monotonic()
    while not os.path.exists(stop) and time.monotonic() - started < 0.6:
        if any(n.startswith(".updater-") for n in os.listdir(watch)):
            break
    swaps = 0
    while True:
        for _ in range(64):
            if exchange(libc, *names):
                swaps += 1
        if os.path.exists(stop):
            break
    # The real folder goes back under its name.
    if os.path.islink(folder):
        exchange(libc, *names)
    os.unlink(link)
    return 0 if swaps else 1


def append(stop, log, foreign, folders):
    payload = open(foreign, "rb").read()
    opened = set()

    def one_pass():
        for folder in folders:
            try:
                names = os.listdir(folder)
            except OSError:
                continue
            for name in names:
                path = os.path.join(folder, name)
                try:
                    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_NOFOLLOW | os.O_NONBLOCK)
                except OSError:
                    continue
                try:
                    os.write(fd, payload)
                except OSError:
                    pass
                finally:
                    os.close(fd)
                if path not in opened:
                    opened.add(path)
                    with open(log, "a", encoding="utf-8") as out:
                        out.write(path + "\n")

    while not os.path.exists(stop):
        one_pass()
        time.sleep(0.0005)
    one_pass()
    return 0


def grow(watch, download, foreign, stop):
    payload = open(foreign, "rb").read()
    while not os.path.exists(stop) and \
            not any(n.startswith(".updater-") for n in os.listdir(watch)):
        pass
    grown = 0
    while not os.path.exists(stop):
        try:
            with open(download, "ab") as f:
                f.write(payload)
            grown += 1
        except OSError:
            pass  # removed already: the run is over
        time.sleep(0.001)
    return 0


def main(argv):
    if argv[0] == "swap-folder":
        return swap_folder(*argv[1:5])
    if argv[0] == "grow":
        return grow(*argv[1:5])
    if argv[0] == "append":
        return append(argv[1], argv[2], argv[3], argv[4:])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
