"""`cmake --install` delivers the updater and the package check alone into bin/, where they run
with nothing beside them,
and the host kit as a CMake package that a host project outside this tree finds and links; a
host project can also add the repository as a subfolder. Run
by tests/CMakeLists.txt with the build folder, cmake and the build's compiler settings in the
environment; the file name keeps it out of the end-to-end run."""

import os
import re
import subprocess
from pathlib import Path

import pytest


def compiler_settings():
    """The build's compiler, flags and toolchain, for a host project of its own."""
    settings = [f"-DCMAKE_CXX_COMPILER={os.environ['UPDATER_TEST_CXX']}",
                f"-DCMAKE_CXX_FLAGS={os.environ['UPDATER_TEST_CXX_FLAGS']}",
                f"-DCMAKE_EXE_LINKER_FLAGS={os.environ['UPDATER_TEST_LINKER_FLAGS']}"]
    if os.environ["UPDATER_TEST_TOOLCHAIN"]:
        settings.append(f"-DCMAKE_TOOLCHAIN_FILE={os.environ['UPDATER_TEST_TOOLCHAIN']}")
    return settings


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    installed = tmp_path_factory.mktemp("prefix")
    subprocess.run([os.environ["UPDATER_TEST_CMAKE"], "--install",
                    os.environ["UPDATER_TEST_BUILD_DIR"], "--prefix", str(installed)],
                   check=True, stdout=subprocess.DEVNULL)
    return installed


def test_install_puts_the_programs_alone_into_bin_and_they_run_from_there(platform, prefix):
    check_name = "updater-check" + platform.exe_suffix
    assert sorted(p.name for p in (prefix / "bin").iterdir()) == sorted(
        [platform.updater.name, check_name])

    # A missing DLL would stop the program before its first line.
    code, out = platform.run(prefix / "bin" / platform.updater.name)
    assert (code, out) == (1, ["Arguments: 1"])
    code, out = platform.run(prefix / "bin" / check_name, "--help")
    assert (code, out[0]) == (0, "Usage: updater-check PACKAGE [--into FOLDER] [--json]")


def test_install_adds_the_host_kit_header_library_and_package(platform, prefix):
    installed = {str(p.relative_to(prefix)) for p in prefix.rglob("*")
                 if p.is_file() and p.parts[len(prefix.parts)] != "bin"}
    package = next(prefix.rglob("updaterConfig.cmake")).parent.relative_to(prefix)
    per_configuration = {p for p in installed if p.startswith(f"{package}/updaterTargets-")}
    assert len(per_configuration) == 1
    assert installed - per_configuration == {
        "include/hostkit/start_updater.h",
        f"{package.parent.parent}/libupdater_host.a",
        f"{package}/updaterConfig.cmake",
        f"{package}/updaterConfigVersion.cmake",
        f"{package}/updaterTargets.cmake"}

    # The package version is the program's, as written in its version header.
    header = (Path(__file__).resolve().parent.parent / "updater/resources/version.h").read_text()
    parts = [re.search(rf"#define UPDATER_VERSION_{part} (\d+)", header).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    version_file = (prefix / package / "updaterConfigVersion.cmake").read_text()
    assert f'set(PACKAGE_VERSION "{".".join(parts)}")' in version_file


def test_host_project_outside_the_tree_finds_links_and_runs_the_kit(platform, prefix, tmp_path):
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    build = tmp_path / "host-app"
    settings = compiler_settings() + [f"-DCMAKE_PREFIX_PATH={prefix}"]
    if os.environ["UPDATER_TEST_TOOLCHAIN"]:
        # The cross toolchain looks for packages only below its sysroot: name the package's
        # folder, as a cross-building host project does.
        package = next(prefix.rglob("updaterConfig.cmake")).parent
        settings.append(f"-Dupdater_DIR={package}")
    subprocess.run([cmake, "-S", os.environ["UPDATER_TEST_EXAMPLES"], "-B", str(build),
                    *settings], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build)], check=True, stdout=subprocess.DEVNULL)

    # Its updater path names no program on this machine: the kit answers that it did not start.
    done = subprocess.run(platform.command(build / ("host_app" + platform.exe_suffix)),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert (done.returncode, done.stderr.replace(b"\r\n", b"\n")) == (
        1, b"The updater did not start.\n")


def test_host_project_adds_this_repository_as_a_subfolder_without_its_tests(platform, tmp_path):
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    repository = Path(os.environ["UPDATER_TEST_EXAMPLES"]).parent
    project = tmp_path / "parent"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(f"""\
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory("{repository.as_posix()}" updater)
add_executable(host_app "{repository.as_posix()}/examples/host_app.cpp")
target_link_libraries(host_app PRIVATE updater::host)
""")
    build = tmp_path / "build"
    subprocess.run([cmake, "-S", str(project), "-B", str(build), *compiler_settings()], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build), "--target", "host_app"], check=True,
                   stdout=subprocess.DEVNULL)
    assert (build / ("host_app" + platform.exe_suffix)).is_file()
    assert not (build / "updater" / "tests").exists()


def test_the_dependency_cache_is_found_through_updater_deps_dir(platform, tmp_path):
    # minizip's sources in a cache of their own, and a home folder without one: the build must
    # take them from UPDATER_DEPS_DIR, as scripts/fetch-minizip puts them there.
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    repository = Path(os.environ["UPDATER_TEST_EXAMPLES"]).parent
    cache = (Path(os.environ["UPDATER_TEST_BUILD_DIR"]) / "CMakeCache.txt").read_text()
    sources = Path(re.search(r"^MINIZIP_SOURCE_DIR:PATH=(.*)$", cache, re.M).group(1))
    deps = tmp_path / "elsewhere" / "deps"
    deps.mkdir(parents=True)
    (deps / "minizip").symlink_to(sources, target_is_directory=True)
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, UPDATER_DEPS_DIR=str(deps), HOME=str(home))
    build = tmp_path / "build"
    subprocess.run([cmake, "-S", str(repository), "-B", str(build), "-DUPDATER_BUILD_TESTS=OFF",
                    *compiler_settings()], check=True, stdout=subprocess.DEVNULL, env=env)
    scratch_cache = (build / "CMakeCache.txt").read_text()
    assert f"MINIZIP_SOURCE_DIR:PATH={deps}/minizip\n" in scratch_cache
    subprocess.run([cmake, "--build", str(build), "--target", "minizip_static"], check=True,
                   stdout=subprocess.DEVNULL, env=env)

    # Without the variable the same home has no cache, and the configure says so.
    env.pop("UPDATER_DEPS_DIR")
    done = subprocess.run([cmake, "-S", str(repository), "-B", str(tmp_path / "without"),
                           "-DUPDATER_BUILD_TESTS=OFF", *compiler_settings()],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    assert done.returncode != 0
    # CMake wraps the message at spaces.
    assert f"minizip sources missing in {home}/.cache/updater-deps/minizip" in \
        " ".join(done.stderr.decode().split())
