# zlib, minizip (its reading and writing halves), libsodium, the inflaters libdeflate and ISA-L
# and (natively) utfcpp, as imported targets: updater::minizip, updater::sodium,
# updater::inflaters and updater::utfcpp.

if(MSVC)
  # vcpkg (vcpkg.json) provides them; the msvc preset picks its static triplet and the static
  # runtime, so that this exe too needs no DLL beside it.
  find_package(ZLIB REQUIRED)
  find_package(unofficial-minizip CONFIG REQUIRED)
  add_library(updater::minizip ALIAS unofficial::minizip::minizip)
  find_package(unofficial-sodium CONFIG REQUIRED)
  add_library(updater_sodium INTERFACE)
  target_link_libraries(updater_sodium INTERFACE unofficial-sodium::sodium)
  if(VCPKG_TARGET_TRIPLET MATCHES "-static$")
    # Without it sodium.h declares the functions as imported from a DLL.
    target_compile_definitions(updater_sodium INTERFACE SODIUM_STATIC)
  endif()
  add_library(updater::sodium ALIAS updater_sodium)
  find_package(libdeflate CONFIG REQUIRED)
  find_library(ISAL_LIBRARY NAMES isal isa-l REQUIRED)
  find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h REQUIRED)
  add_library(updater_inflaters INTERFACE)
  target_link_libraries(updater_inflaters INTERFACE libdeflate::libdeflate_static "${ISAL_LIBRARY}")
  target_include_directories(updater_inflaters INTERFACE "${ISAL_INCLUDE_DIR}")
  add_library(updater::inflaters ALIAS updater_inflaters)
  return()
endif()

# zlib linked statically: cross-built, from the MinGW sysroot, so that the exe needs no
# zlib1.dll; natively Debian's libz.a (zlib1g-dev), so that the programs map no libz.so at start:
# the link keeps the few objects minizip calls, fewer resident pages than the shared library's.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# minizip is compiled from the sources that scripts/fetch-minizip puts in a cache, for every
# build: the packaged Linux library misreads Zip64 sizes on 64-bit systems. The cache is
# where that script puts it: UPDATER_DEPS_DIR when set, else ~/.cache/updater-deps.
if(NOT "$ENV{UPDATER_DEPS_DIR}" STREQUAL "")
  set(updater_deps_dir "$ENV{UPDATER_DEPS_DIR}")
else()
  set(updater_deps_dir "$ENV{HOME}/.cache/updater-deps")
endif()
set(MINIZIP_SOURCE_DIR "${updater_deps_dir}/minizip"
    CACHE PATH "Folder holding minizip's unzip.c, zip.c, ioapi.c and their headers")
if(NOT EXISTS "${MINIZIP_SOURCE_DIR}/unzip.c" OR NOT EXISTS "${MINIZIP_SOURCE_DIR}/zip.c")
  message(FATAL_ERROR "minizip sources missing in ${MINIZIP_SOURCE_DIR}: run scripts/bootstrap "
                      "(with the same UPDATER_DEPS_DIR)")
endif()
# Headers under a minizip/ folder, so that every build includes <minizip/unzip.h>.
set(minizip_include "${CMAKE_BINARY_DIR}/minizip-include")
foreach(header unzip.h zip.h ioapi.h crypt.h)
  configure_file("${MINIZIP_SOURCE_DIR}/${header}" "${minizip_include}/minizip/${header}" COPYONLY)
endforeach()
# zip.c is linked only into the programs that write packages (updater-pack): a static library
# gives a program the objects it calls and no others.
add_library(minizip_static STATIC "${MINIZIP_SOURCE_DIR}/unzip.c" "${MINIZIP_SOURCE_DIR}/zip.c"
                                  "${MINIZIP_SOURCE_DIR}/ioapi.c")
target_include_directories(minizip_static PUBLIC "${minizip_include}"
                                          PRIVATE "${minizip_include}/minizip")
target_compile_definitions(minizip_static PRIVATE NOUNCRYPT NOCRYPT)
if(WIN32)
  # ioapi.c casts seek offsets to z_off_t, a 32-bit long here. Our own file layer is 64-bit,
  # but keep the library's fallback correct too.
  set_source_files_properties("${MINIZIP_SOURCE_DIR}/ioapi.c" PROPERTIES
                              COMPILE_DEFINITIONS "z_off_t=__int64")
endif()
target_compile_options(minizip_static PRIVATE -w)
target_link_libraries(minizip_static PUBLIC ZLIB::ZLIB)
add_library(updater::minizip ALIAS minizip_static)

# bsdiff's suffix sorting, for updater-pack's patches: compiled from the bsdiff.c that
# scripts/fetch-bsdiff puts in the cache, through pack/suffix_sort/ (its program's entry renamed
# and never called; stand-ins for the headers only that entry needs).
set(BSDIFF_SOURCE_DIR "${updater_deps_dir}/bsdiff"
    CACHE PATH "Folder holding bsdiff.c from Debian's bsdiff source package")
if(NOT EXISTS "${BSDIFF_SOURCE_DIR}/bsdiff.c")
  message(FATAL_ERROR "bsdiff sources missing in ${BSDIFF_SOURCE_DIR}: run scripts/bootstrap "
                      "(with the same UPDATER_DEPS_DIR)")
endif()
add_library(suffix_sort_static STATIC "${PROJECT_SOURCE_DIR}/pack/suffix_sort/suffix_sort.c")
target_include_directories(suffix_sort_static BEFORE PRIVATE
                           "${PROJECT_SOURCE_DIR}/pack/suffix_sort/shim" "${BSDIFF_SOURCE_DIR}")
target_compile_options(suffix_sort_static PRIVATE -w -O2)
add_library(updater::bsdiff ALIAS suffix_sort_static)

# libsodium: natively the static archive of Debian's libsodium-dev, found with pkg-config; for
# Windows the static library scripts/fetch-libsodium builds from Debian's source package into
# the same cache. SODIUM_LIBRARY and SODIUM_INCLUDE_DIR name
# what is linked (scripts/release reads them for the bill of materials).
if(WIN32)
  set(LIBSODIUM_MINGW_DIR "${updater_deps_dir}/libsodium-mingw"
      CACHE PATH "Folder holding libsodium built for MinGW-w64: include/ and lib/libsodium.a")
  if(NOT EXISTS "${LIBSODIUM_MINGW_DIR}/lib/libsodium.a"
     OR NOT EXISTS "${LIBSODIUM_MINGW_DIR}/include/sodium.h")
    message(FATAL_ERROR "libsodium for MinGW-w64 missing in ${LIBSODIUM_MINGW_DIR}: run "
                        "scripts/bootstrap (with the same UPDATER_DEPS_DIR)")
  endif()
  set(SODIUM_LIBRARY "${LIBSODIUM_MINGW_DIR}/lib/libsodium.a" CACHE FILEPATH "libsodium" FORCE)
  set(SODIUM_INCLUDE_DIR "${LIBSODIUM_MINGW_DIR}/include" CACHE PATH "sodium.h's folder" FORCE)
  add_library(updater_sodium STATIC IMPORTED)
  set_target_properties(updater_sodium PROPERTIES
    IMPORTED_LOCATION "${SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}"
    # Without it sodium.h declares the functions as imported from a DLL.
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
    # Its random numbers come from RtlGenRandom (SystemFunction036).
    INTERFACE_LINK_LIBRARIES advapi32)
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(SODIUM QUIET libsodium)
  endif()
  if(NOT SODIUM_FOUND)
    message(FATAL_ERROR "libsodium not found by pkg-config (Debian package libsodium-dev): run "
                        "scripts/bootstrap")
  endif()
  # The static archive libsodium-dev ships: the programs then run where libsodium is not
  # installed, as they run without a C++ runtime of the system's.
  find_library(SODIUM_LIBRARY NAMES libsodium.a sodium HINTS ${SODIUM_LIBRARY_DIRS} REQUIRED)
  find_path(SODIUM_INCLUDE_DIR sodium.h HINTS ${SODIUM_INCLUDE_DIRS} REQUIRED)
  add_library(updater_sodium UNKNOWN IMPORTED)
  set_target_properties(updater_sodium PROPERTIES
    IMPORTED_LOCATION "${SODIUM_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}")
endif()
add_library(updater::sodium ALIAS updater_sodium)

# The inflaters of entry data, both static: libdeflate (whole small entries and the CRC-32's
# fallback) and ISA-L (streaming inflate of large entries, CRC-32). Natively libdeflate is the
# static archive of Debian's libdeflate-dev; Debian ships ISA-L only as a shared library, so
# scripts/fetch-isal builds its static library from Debian's source package into the cache
# (isal/), and, for Windows, scripts/fetch-libdeflate and scripts/fetch-isal build both for
# MinGW-w64 (libdeflate-mingw/, isal-mingw/).
if(WIN32)
  set(LIBDEFLATE_DIR "${updater_deps_dir}/libdeflate-mingw"
      CACHE PATH "Folder holding libdeflate built for MinGW-w64: include/ and lib/libdeflate.a")
  set(ISAL_DIR "${updater_deps_dir}/isal-mingw"
      CACHE PATH "Folder holding ISA-L built for MinGW-w64: include/ and lib/libisal.a")
  set(LIBDEFLATE_LIBRARY "${LIBDEFLATE_DIR}/lib/libdeflate.a" CACHE FILEPATH "libdeflate" FORCE)
  set(LIBDEFLATE_INCLUDE_DIR "${LIBDEFLATE_DIR}/include" CACHE PATH "libdeflate.h's folder" FORCE)
else()
  set(ISAL_DIR "${updater_deps_dir}/isal"
      CACHE PATH "Folder holding ISA-L's static build: include/ and lib/libisal.a")
  find_library(LIBDEFLATE_LIBRARY NAMES libdeflate.a REQUIRED)
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
endif()
set(ISAL_LIBRARY "${ISAL_DIR}/lib/libisal.a" CACHE FILEPATH "ISA-L" FORCE)
set(ISAL_INCLUDE_DIR "${ISAL_DIR}/include" CACHE PATH "isa-l/'s folder" FORCE)
foreach(needed "${LIBDEFLATE_LIBRARY}" "${LIBDEFLATE_INCLUDE_DIR}/libdeflate.h" "${ISAL_LIBRARY}"
               "${ISAL_INCLUDE_DIR}/isa-l/igzip_lib.h")
  if(NOT EXISTS "${needed}")
    message(FATAL_ERROR "${needed} missing: run scripts/bootstrap (with the same UPDATER_DEPS_DIR)")
  endif()
endforeach()
add_library(updater_inflaters INTERFACE)
target_link_libraries(updater_inflaters INTERFACE "${LIBDEFLATE_LIBRARY}" "${ISAL_LIBRARY}")
target_include_directories(updater_inflaters INTERFACE "${LIBDEFLATE_INCLUDE_DIR}" "${ISAL_INCLUDE_DIR}")
add_library(updater::inflaters ALIAS updater_inflaters)

if(NOT WIN32)
  find_path(UTFCPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
  add_library(utfcpp INTERFACE)
  target_include_directories(utfcpp INTERFACE "${UTFCPP_INCLUDE_DIR}")
  add_library(updater::utfcpp ALIAS utfcpp)
endif()
