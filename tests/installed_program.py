"""`cmake --install` delivers the updater and the package check alone into bin/, and they run
from there with nothing beside them. Run by tests/CMakeLists.txt with the build folder and cmake in the environment; the
file name keeps it out of the end-to-end run."""

import os
import subprocess


def test_install_puts_the_programs_alone_into_bin_and_they_run_from_there(platform, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["UPDATER_TEST_CMAKE"], "--install",
                    os.environ["UPDATER_TEST_BUILD_DIR"], "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL)
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    check_name = "updater-check" + platform.exe_suffix
    assert installed == sorted(["bin/" + platform.updater.name, "bin/" + check_name])

    # A missing DLL would stop the program before its first line.
    code, out = platform.run(prefix / "bin" / platform.updater.name)
    assert (code, out) == (1, ["Arguments: 1"])

    code, out = platform.run(prefix / "bin" / check_name, "--help")
    assert (code, out[0]) == (0, "Usage: updater-check PACKAGE [--into FOLDER] [--json]")
