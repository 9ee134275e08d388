# What `cmake --install` puts in: the programs in bin/, the host kit as a library with its CMake
# package (find_package(updater) gives updater::host and the programs as updater::updater,
# updater::updater-check and updater::updater-pack), and the kit's sources in share/updater/hostkit for any compiler.

# The package version is the updater's, read from the one place it is written.
file(STRINGS "${PROJECT_SOURCE_DIR}/updater/resources/version.h" version_lines
     REGEX "^#define UPDATER_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "UPDATER_VERSION_${part} ([0-9]+)" unused "${version_lines}")
  set(version_${part} "${CMAKE_MATCH_1}")
endforeach()
set(package_version "${version_MAJOR}.${version_MINOR}.${version_PATCH}")

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(package_folder "${CMAKE_INSTALL_LIBDIR}/cmake/updater")

install(TARGETS updater updater-check updater-pack updater_host EXPORT updater_targets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES hostkit/include/hostkit/start_updater.h
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/hostkit")
install(EXPORT updater_targets NAMESPACE updater:: FILE updaterTargets.cmake
        DESTINATION "${package_folder}")

# A package for one platform: a project built for another is told so when it configures, not
# when it links.
set(package_system "${CMAKE_SYSTEM_NAME}")
math(EXPR package_bits "${CMAKE_SIZEOF_VOID_P} * 8")
configure_file(cmake/updaterConfig.cmake.in "${CMAKE_CURRENT_BINARY_DIR}/updaterConfig.cmake" @ONLY)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/updaterConfigVersion.cmake"
                                 VERSION "${package_version}" COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/updaterConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/updaterConfigVersion.cmake"
        DESTINATION "${package_folder}")

# The kit's sources, for a project that builds it itself (with MSVC, say); its tests stay here.
install(DIRECTORY hostkit/ DESTINATION "${CMAKE_INSTALL_DATADIR}/updater/hostkit"
        PATTERN "*_test.cpp" EXCLUDE)
