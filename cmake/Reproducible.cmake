# Release builds (UPDATER_REPRODUCIBLE): the same commit gives the same bytes whatever folder it
# is built in and whenever. CMake uses a folder's flag variables as they stand at its end, so
# these reach every target of the top folder (minizip's too) and of the folders added below it.

# No build folder in a binary: the source tree, the build tree (inside it or not) and the
# dependency cache under the home folder are written as relative names. GCC takes the last
# matching map, so the build tree's comes after the source tree's.
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_FLAGS
         " -ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
         " -ffile-prefix-map=${CMAKE_BINARY_DIR}=build"
         " -ffile-prefix-map=${MINIZIP_SOURCE_DIR}=minizip"
         " -Werror=date-time")
  # The other libraries and sources of the cache, each under its folder's name.
  foreach(cached LIBSODIUM_MINGW_DIR ISAL_DIR LIBDEFLATE_DIR BSDIFF_SOURCE_DIR)
    if(${cached})
      get_filename_component(cached_name "${${cached}}" NAME)
      string(APPEND CMAKE_${lang}_FLAGS " -ffile-prefix-map=${${cached}}=${cached_name}")
    endif()
  endforeach()
endforeach()

# No link time in the PE header.
if(MINGW)
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,--no-insert-timestamp")
  endforeach()
endif()

# Static libraries without member times, owners or modes, whatever ar's default is.
if(NOT MSVC)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
endif()
