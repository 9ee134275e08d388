# updater_program(<name> SOURCES <file>... [RESOURCE <file.rc>] [LIBRARIES <target>...])
# One of the shipped programs (updater, updater-check, updater-pack), linked alike: unused
# sections dropped, wide entry points on MinGW, the C++ runtime linked in on Linux, its version
# resource on Windows, and the exe beside the updater, as it is installed.
function(updater_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RESOURCE" "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR
      "updater_program(${name}): SOURCES required; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(WIN32 AND arg_RESOURCE)
    target_sources(${name} PRIVATE ${arg_RESOURCE})
  endif()
  if(NOT MSVC)
    # With -ffunction-sections -fdata-sections: the link drops what the program never calls,
    # fewer pages to load and a smaller resident set.
    target_link_options(${name} PRIVATE -Wl,--gc-sections)
  endif()
  if(MINGW)
    # wmain: the arguments arrive as UTF-16.
    target_link_options(${name} PRIVATE -municode)
  elseif(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # The C++ runtime linked in: the program starts without resolving libstdc++'s symbols and
    # keeps fewer pages resident.
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
