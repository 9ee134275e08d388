"""`cmake --install` delivers the updater and the package check alone into bin/, where they run
with nothing beside them, and the host kit as a CMake package that a host project outside this
tree finds and links (and that refuses a project for another platform), and as sources that a
host project builds itself; a host project can also add the repository as a subfolder. Run
by tests/CMakeLists.txt with the build folder, cmake and the build's compiler settings in the
environment; the file name keeps it out of the end-to-end run."""

import os
import re
import shutil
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
    pack_name = "updater-pack" + platform.exe_suffix
    assert sorted(p.name for p in (prefix / "bin").iterdir()) == sorted(
        [platform.updater.name, check_name, pack_name])

    # A missing DLL would stop the program before its first line.
    code, out = platform.run(prefix / "bin" / platform.updater.name)
    assert (code, out) == (1, ["Arguments: 1"])
    code, out = platform.run(prefix / "bin" / check_name, "--help")
    assert (code, out[0]) == (
        0, "Usage: updater-check PACKAGE [--into FOLDER] [--key FILE] [--strict] [--json]")
    code, out = platform.run(prefix / "bin" / pack_name, "--help")
    assert (code, out[0]) == (0, "Usage: updater-pack NEW_RELEASE --out PACKAGE "
                                 "[--since INSTALLED_RELEASE] [--json]")


ROOT = Path(__file__).resolve().parent.parent


def test_install_adds_the_host_kit_header_library_package_and_sources(platform, prefix):
    installed = {str(p.relative_to(prefix)) for p in prefix.rglob("*")
                 if p.is_file() and p.parts[len(prefix.parts)] != "bin"}
    package = next(prefix.rglob("updaterConfig.cmake")).parent.relative_to(prefix)
    per_configuration = {p for p in installed if p.startswith(f"{package}/updaterTargets-")}
    assert len(per_configuration) == 1
    sources = {"share/updater/hostkit/" + str(p.relative_to(ROOT / "hostkit"))
               for p in (ROOT / "hostkit").rglob("*")
               if p.is_file() and not p.name.endswith("_test.cpp")}
    assert "share/updater/hostkit/CMakeLists.txt" in sources
    assert installed - per_configuration - sources == {
        "include/hostkit/start_updater.h",
        f"{package.parent.parent}/libupdater_host.a",
        f"{package}/updaterConfig.cmake",
        f"{package}/updaterConfigVersion.cmake",
        f"{package}/updaterTargets.cmake"}
    assert sources <= installed

    # The package version is the program's, as written in its version header.
    header = (ROOT / "updater/resources/version.h").read_text()
    parts = [re.search(rf"#define UPDATER_VERSION_{part} (\d+)", header).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    version_file = (prefix / package / "updaterConfigVersion.cmake").read_text()
    assert f'set(PACKAGE_VERSION "{".".join(parts)}")' in version_file


def configure_and_build(source, build, settings):
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    subprocess.run([cmake, "-S", str(source), "-B", str(build), *settings], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build)], check=True, stdout=subprocess.DEVNULL)


def assert_host_app_runs_beside_its_updater(platform, build):
    """The sample host beside the updater its build copied there: both run."""
    code, out = platform.run(build / platform.updater.name)
    assert (code, out) == (1, ["Arguments: 1"])
    # Its updater path names no program on this machine: the kit says so, with the system's
    # error.
    done = subprocess.run(platform.command(build / ("host_app" + platform.exe_suffix)),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    message = done.stderr.decode().replace("\r\n", "\n")
    assert done.returncode == 1
    assert re.fullmatch(r"The updater did not start: the updater program was not found"
                        r" \(error \d+: [^)]+\)\.\n", message), message


def test_host_project_outside_the_tree_finds_links_and_runs_the_kit(platform, prefix, tmp_path):
    # The prefix alone, with the project's own cross toolchain too.
    build = tmp_path / "host-app"
    configure_and_build(os.environ["UPDATER_TEST_EXAMPLES"], build,
                        compiler_settings() + [f"-DCMAKE_PREFIX_PATH={prefix}"])
    assert_host_app_runs_beside_its_updater(platform, build)


def test_a_project_for_another_platform_is_refused_when_it_configures(platform, prefix,
                                                                      tmp_path):
    if platform.windows:
        other, built_for = [], "Windows, 64-bit"  # the native compiler
    else:
        other, built_for = [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64-x86_64.cmake"], \
            "Linux, 64-bit"
    done = subprocess.run([os.environ["UPDATER_TEST_CMAKE"], "-S",
                           os.environ["UPDATER_TEST_EXAMPLES"], "-B", str(tmp_path / "other"),
                           f"-DCMAKE_PREFIX_PATH={prefix}", *other],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert done.returncode != 0
    assert f"was built for {built_for}" in " ".join(done.stdout.split()), done.stdout


def test_host_project_builds_the_kit_from_its_installed_sources(platform, prefix, tmp_path):
    # Nothing but the kit's folder: no package, no repository.
    sources = tmp_path / "kit"
    shutil.copytree(prefix / "share/updater/hostkit", sources)
    project = tmp_path / "project"
    project.mkdir()
    shutil.copy(ROOT / "examples/host_app.cpp", project)
    (project / "CMakeLists.txt").write_text(f"""\
cmake_minimum_required(VERSION 3.25)
project(host_app LANGUAGES CXX)
add_subdirectory("{sources.as_posix()}" hostkit)
add_executable(host_app host_app.cpp)
target_link_libraries(host_app PRIVATE updater::host)
""")
    build = tmp_path / "build"
    configure_and_build(project, build, compiler_settings())
    shutil.copy(platform.updater, build)
    assert_host_app_runs_beside_its_updater(platform, build)


def test_host_project_adds_this_repository_as_a_subfolder_without_its_tests(platform, tmp_path):
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    repository = Path(os.environ["UPDATER_TEST_EXAMPLES"]).parent
    project = tmp_path / "parent"
    project.mkdir()
    (project / "CMakeLists.txt").write_text(f"""\
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
add_subdirectory("{repository.as_posix()}" updater-project)
add_executable(host_app "{repository.as_posix()}/examples/host_app.cpp")
target_link_libraries(host_app PRIVATE updater::host)
add_custom_command(TARGET host_app POST_BUILD
  COMMAND ${{CMAKE_COMMAND}} -E copy_if_different $<TARGET_FILE:updater::updater>
          $<TARGET_FILE_DIR:host_app>)
""")
    build = tmp_path / "build"
    subprocess.run([cmake, "-S", str(project), "-B", str(build), *compiler_settings()], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(build), "--target", "host_app"], check=True,
                   stdout=subprocess.DEVNULL)
    assert (build / ("host_app" + platform.exe_suffix)).is_file()
    assert (build / platform.updater.name).is_file()
    assert not (build / "updater-project" / "tests").exists()


def test_the_dependency_cache_is_found_through_updater_deps_dir(platform, tmp_path):
    # minizip's sources (and for Windows libsodium built for MinGW-w64) in a cache of their own,
    # and a home folder without one: the build must take them from UPDATER_DEPS_DIR, as
    # scripts/fetch-minizip and scripts/fetch-libsodium put them there.
    cmake = os.environ["UPDATER_TEST_CMAKE"]
    repository = Path(os.environ["UPDATER_TEST_EXAMPLES"]).parent
    cache = (Path(os.environ["UPDATER_TEST_BUILD_DIR"]) / "CMakeCache.txt").read_text()
    sources = Path(re.search(r"^MINIZIP_SOURCE_DIR:PATH=(.*)$", cache, re.M).group(1))
    deps = tmp_path / "elsewhere" / "deps"
    deps.mkdir(parents=True)
    (deps / "minizip").symlink_to(sources, target_is_directory=True)
    # The other sources and builds the build takes from the cache, each under its folder's name.
    for variable in ("BSDIFF_SOURCE_DIR", "ISAL_DIR", "LIBDEFLATE_DIR"):
        found = re.search(r"^%s:PATH=(.*)$" % variable, cache, re.M)
        if found:
            (deps / Path(found.group(1)).name).symlink_to(found.group(1), target_is_directory=True)
    sodium = re.search(r"^LIBSODIUM_MINGW_DIR:PATH=(.*)$", cache, re.M)
    if sodium:
        (deps / "libsodium-mingw").symlink_to(sodium.group(1), target_is_directory=True)
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, UPDATER_DEPS_DIR=str(deps), HOME=str(home))
    build = tmp_path / "build"
    subprocess.run([cmake, "-S", str(repository), "-B", str(build), "-DUPDATER_BUILD_TESTS=OFF",
                    *compiler_settings()], check=True, stdout=subprocess.DEVNULL, env=env)
    scratch_cache = (build / "CMakeCache.txt").read_text()
    assert f"MINIZIP_SOURCE_DIR:PATH={deps}/minizip\n" in scratch_cache
    if sodium:
        assert f"SODIUM_LIBRARY:FILEPATH={deps}/libsodium-mingw/lib/libsodium.a\n" in scratch_cache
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

    if sodium:
        # A cache without libsodium: the configure names what is missing and what to run.
        (deps / "libsodium-mingw").unlink()
        env["UPDATER_DEPS_DIR"] = str(deps)
        done = subprocess.run([cmake, "-S", str(repository), "-B", str(tmp_path / "no-sodium"),
                               "-DUPDATER_BUILD_TESTS=OFF", *compiler_settings()],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        assert done.returncode != 0
        assert (f"libsodium for MinGW-w64 missing in {deps}/libsodium-mingw: run scripts/bootstrap"
                in " ".join(done.stderr.decode().split()))
