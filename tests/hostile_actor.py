"""What a local user's processes do while a root updater runs, for tests/test_hostile_user.py.
Each command runs until the stop file exists, then exits 0.

  swap-folder FOLDER TARGET STOP
      Keeps replacing FOLDER with a symbolic link to TARGET and putting it back; leaves FOLDER
      in place when it stops.
  append STOP LOG FOREIGN FOLDER...
      Keeps trying to open for appending every name directly in each FOLDER (never through a
      link, never blocking) and appends FOREIGN's bytes to what opens; writes each name it
      could open to LOG, once, and looks once more after STOP appears."""

import os
import sys
import time


def swap_folder(folder, target, stop):
    aside = folder + ".real"
    link = folder + ".link"
    while not os.path.exists(stop):
        try:
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(target, link)
            os.rename(folder, aside)
            os.rename(link, folder)
            time.sleep(0.0005)
            os.unlink(folder)
            os.rename(aside, folder)
            time.sleep(0.0005)
        except OSError:
            pass
    # Whatever the last step was, the real folder goes back under its name.
    if os.path.islink(folder):
        os.unlink(folder)
    if os.path.isdir(aside) and not os.path.lexists(folder):
        os.rename(aside, folder)
    if os.path.lexists(link):
        os.unlink(link)
    return 0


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


def main(argv):
    if argv[0] == "swap-folder":
        return swap_folder(*argv[1:4])
    if argv[0] == "append":
        return append(argv[1], argv[2], argv[3], argv[4:])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
