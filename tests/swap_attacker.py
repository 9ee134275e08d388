"""A process with write access to a download that keeps changing it: rewrites it in place,
replaces it, renames another file over it and puts a link in its place, each time with bytes of
its own, and puts the signed bytes back in between. Runs until the stop file exists.

Usage: swap_attacker.py DOWNLOAD SIGNED_COPY FOREIGN_FILE STOP_FILE"""

import os
import sys
import time


def main(download, signed, foreign, stop):
    signed_bytes = open(signed, "rb").read()
    foreign_bytes = open(foreign, "rb").read()
    spare = download + ".spare"
    link = download + ".link"
    moves = 0
    while not os.path.exists(stop):
        step = moves % 4
        moves += 1
        try:
            if step == 0:
                with open(download, "r+b") as f:
                    f.write(foreign_bytes)
                    f.truncate()
            elif step == 1:
                with open(spare, "wb") as f:
                    f.write(foreign_bytes)
                os.replace(spare, download)
            elif step == 2:
                with open(spare, "wb") as f:
                    f.write(foreign_bytes)
                os.rename(spare, download)
            else:
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(foreign, link)
                os.replace(link, download)
            time.sleep(0.002)
            with open(spare, "wb") as f:
                f.write(signed_bytes)
            os.replace(spare, download)
            time.sleep(0.002)
        except OSError:
            # The updater holds or has removed the file: try again.
            time.sleep(0.001)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
