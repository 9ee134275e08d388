"""minisign keys and signatures for the tests, made with the minisign program itself."""

import shutil
import subprocess
from pathlib import Path

KEY_FILE = "updater.pub"


class Key:
    """A minisign key pair without a password, in `folder`."""

    def __init__(self, folder, name):
        folder.mkdir(parents=True, exist_ok=True)
        self.public = folder / (name + ".pub")
        self.secret = folder / (name + ".key")
        subprocess.run(["minisign", "-G", "-W", "-p", str(self.public), "-s", str(self.secret)],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    @property
    def id(self):
        """The id minisign prints: the end of the public key file's first line."""
        return self.public.read_text().splitlines()[0].split()[-1]

    def install(self, app_folder):
        shutil.copyfile(self.public, app_folder / KEY_FILE)

    def sign(self, path, comment=None, legacy=False, signature=None):
        """Signs `path` into `path`.minisig (or `signature`) and returns the signature's path."""
        out = Path(signature) if signature else Path(str(path) + ".minisig")
        args = ["minisign", "-S", "-s", str(self.secret), "-m", str(path), "-x", str(out)]
        if comment is not None:
            args += ["-t", comment]
        if legacy:
            args.append("-l")
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        return out
