"""Shared fixtures for the end-to-end tests: they run the real updater and its test helpers,
natively or (for the Windows build) under Wine."""

import os
import shutil
import subprocess
import sys
import time
from contextlib import contextmanager
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

# A report asked for by whoever runs the tests would change what every run writes; the tests
# that want one set it themselves.
os.environ.pop("UPDATER_REPORT", None)


def pytest_addoption(parser):
    parser.addoption("--updater", required=True, help="the built updater program")
    parser.addoption("--helpers", required=True, help="folder holding the test helper programs")
    parser.addoption("--runner", default="", help="emulator to run Windows programs through")
    parser.addoption("--platform", default="posix", choices=("posix", "win32"))
    parser.addoption("--check", default="", help="the built package check (updater-check)")
    parser.addoption("--pack", default="", help="the built package maker (updater-pack)")


class Platform:
    """How to run this build's programs and how they see paths."""

    def __init__(self, config):
        self.updater = Path(config.getoption("--updater")).resolve()
        self.helpers = Path(config.getoption("--helpers")).resolve()
        self.runner = config.getoption("--runner")
        self.name = config.getoption("--platform")
        self.windows = self.name == "win32"
        self.exe_suffix = ".exe" if self.windows else ""
        check = config.getoption("--check")
        self.check = Path(check).resolve() if check else None
        pack = config.getoption("--pack")
        self.pack = Path(pack).resolve() if pack else None

    def path(self, local):
        """`local` (a Linux path) as the program under test sees it."""
        text = str(local)
        if self.windows and text.startswith("/"):
            return "Z:" + text.replace("/", "\\")
        return text

    def helper(self, name):
        return self.helpers / (name + self.exe_suffix)

    def command(self, program, *args):
        """The argument vector that runs `program` (a local path) with `args`."""
        prefix = [self.runner] if self.runner else []
        return prefix + [str(program)] + [str(a) for a in args]

    def env(self, **extra):
        env = dict(os.environ)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    def run(self, program, *args, timeout=60, env=None, cwd=None):
        """Runs to the end; returns (exit code, stdout lines without line ends)."""
        done = subprocess.run(self.command(program, *args), stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=timeout, env=env, cwd=cwd)
        return done.returncode, lines_of(done.stdout)

    def start(self, program, *args, env=None, stdin=subprocess.DEVNULL, cwd=None):
        return subprocess.Popen(self.command(program, *args), stdout=subprocess.PIPE,
                                stdin=stdin, env=env, cwd=cwd)


@contextmanager
def small_tmpfs(tmp_path, platform, free):
    """A folder on a tmpfs with room for the updater and `free` bytes more; skips the test where
    such a file system cannot be mounted."""
    if not (hasattr(os, "geteuid") and os.geteuid() == 0):
        pytest.skip("mounting a small tmpfs needs root")
    mount = tmp_path / "small"
    mount.mkdir()
    size = platform.updater.stat().st_size + free
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(mount)],
                          capture_output=True)
    if done.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {done.stderr.decode().strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], check=True)


def lines_of(raw):
    """Console output as text lines; Windows line ends are CR LF."""
    return raw.decode("utf-8").replace("\r\n", "\n").split("\n")[:-1] if raw else []


@pytest.fixture(scope="session")
def platform(pytestconfig):
    return Platform(pytestconfig)


@pytest.fixture
def app_folder(tmp_path, platform):
    """An application folder holding a copy of the updater, as a user would ship it."""
    folder = tmp_path / "app"
    folder.mkdir()
    shutil.copy2(platform.updater, folder / platform.updater.name)
    return folder


@pytest.fixture
def updater(app_folder, platform):
    return app_folder / platform.updater.name


class Host:
    """A running stand-in for the host application; ends when `end()` closes its input."""

    def __init__(self, platform):
        self.process = platform.start(platform.helper("test_host"), stdin=subprocess.PIPE)
        self.pid = int(self.process.stdout.readline().decode().strip())

    def running(self):
        return self.process.poll() is None

    def end(self):
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        self.process.wait(timeout=30)


@pytest.fixture
def host(platform):
    started = Host(platform)
    yield started
    started.end()


def wait_for(predicate, timeout=20.0, step=0.05):
    """Polls `predicate` until it holds or `timeout` seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Relaunch:
    """A copy of relaunch_marker in the application folder to stand for the program to relaunch,
    and the marker file through which it reports its start."""

    # Long enough for a relaunched program to have written its marker (it takes about 200 ms).
    GRACE = 1.5

    def __init__(self, platform, app_folder, tmp_path):
        self.platform = platform
        self.app_folder = app_folder
        self.marker = tmp_path / "relaunched.txt"
        self.release = tmp_path / "release"
        self.program = self.install(app_folder / ("app" + platform.exe_suffix))

    def install(self, path):
        shutil.copy2(self.platform.helper("relaunch_marker"), path)
        return path

    def env(self, **extra):
        return self.platform.env(UPDATER_TEST_MARKER=self.platform.path(self.marker), **extra)

    def seen(self):
        """(working folder, argument count) of the relaunched program, once it has started."""
        assert wait_for(self.marker.exists), "the program was not relaunched"
        folder, count = self.marker.read_text(encoding="utf-8").splitlines()[:2]
        return folder, int(count)

    def inherited_report(self):
        """The marker's line on UPDATER_REPORT: "UPDATER_REPORT=value" or "no UPDATER_REPORT"."""
        assert wait_for(self.marker.exists), "the program was not relaunched"
        return self.marker.read_text(encoding="utf-8").splitlines()[2]

    def expected(self):
        """What `seen` gives for a start without arguments in the application folder."""
        return self.platform.path(os.path.realpath(self.app_folder)), 0

    def never_seen(self):
        time.sleep(self.GRACE)
        return not self.marker.exists()


@pytest.fixture
def relaunch(platform, app_folder, tmp_path):
    return Relaunch(platform, app_folder, tmp_path)
