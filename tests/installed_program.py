"""`cmake --install` delivers the program alone into bin/, and it runs from there with nothing
beside it. Run by tests/CMakeLists.txt with the build folder and cmake in the environment; the
file name keeps it out of the end-to-end run."""

import os
import subprocess


def test_install_puts_the_program_alone_into_bin_and_it_runs_from_there(platform, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["UPDATER_TEST_CMAKE"], "--install",
                    os.environ["UPDATER_TEST_BUILD_DIR"], "--prefix", str(prefix)],
                   check=True, stdout=subprocess.DEVNULL)
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    assert installed == ["bin/" + platform.updater.name]

    # A missing DLL would stop the program before its first line.
    code, out = platform.run(prefix / "bin" / platform.updater.name)
    assert (code, out) == (1, ["Arguments: 1"])
