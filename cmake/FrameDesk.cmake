# Shared build settings: warnings, sanitizers, ccache, precompiled headers.

find_program(FRAMEDESK_CCACHE ccache)
if(FRAMEDESK_CCACHE)
  # Precompiled headers need the sloppiness to hit the cache; the base folder and no build folder
  # in the key let two clones or build folders share it.
  set(framedesk_ccache_env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${framedesk_ccache_env} ${FRAMEDESK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${framedesk_ccache_env} ${FRAMEDESK_CCACHE})
endif()

add_library(framedesk_options INTERFACE)
target_compile_options(framedesk_options INTERFACE -Wall -Wextra)
# CI builds turn warnings into errors (scripts/test does when CI is set); a user's build only warns.
option(FRAMEDESK_WERROR "Treat compiler warnings as errors" OFF)
if(FRAMEDESK_WERROR)
  target_compile_options(framedesk_options INTERFACE -Werror)
endif()
target_include_directories(framedesk_options INTERFACE ${CMAKE_SOURCE_DIR}/src)
# Sanitizer reports need only line tables; full debug info made the test build 15 GB.
if(FRAMEDESK_SANITIZE)
  target_compile_options(framedesk_options INTERFACE -g1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(framedesk_options INTERFACE -fsanitize=address,undefined)
endif()

# Linking ~100 sanitized test programs took most of a 2-core CI run with GNU ld; mold links each
# in a fraction of the time. Its packed relocations lack the tag glibc 2.36 insists on, so packing
# stays with GNU ld.
find_program(FRAMEDESK_MOLD mold)
option(FRAMEDESK_USE_MOLD "Link with mold where it is installed" ON)
if(FRAMEDESK_MOLD AND FRAMEDESK_USE_MOLD)
  target_link_options(framedesk_options INTERFACE -fuse-ld=mold)
elseif(FRAMEDESK_SANITIZE)
  # Sanitized programs carry tens of MB of relative relocations each; packed, a third less disk.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" FRAMEDESK_HAVE_PACKED_RELOCS)
  if(FRAMEDESK_HAVE_PACKED_RELOCS)
    target_link_options(framedesk_options INTERFACE -Wl,-z,pack-relative-relocs)
  endif()
endif()

if(FRAMEDESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FRAMEDESK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Coverage for every library the targets reach; the targets themselves add the fuzzer's main.
  target_compile_options(framedesk_options INTERFACE -g1 -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(framedesk_options INTERFACE -fsanitize=address,undefined)
endif()

# framedesk_library(NAME SOURCES ... [QT comps] [LIBS libs]) defines one static library
# of the project with the shared options and the Qt precompiled header.
function(framedesk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC framedesk_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
  framedesk_pch(${name})
  set_property(GLOBAL APPEND PROPERTY FRAMEDESK_LIBRARIES ${name})
endfunction()

# One precompiled header for the whole tree: every target reuses the one framedesk_pch builds,
# instead of each building its own 150 MB copy.
function(framedesk_pch target)
  if(FRAMEDESK_PCH)
    if(NOT TARGET framedesk_pch)
      file(WRITE ${CMAKE_BINARY_DIR}/framedesk_pch.cpp "// Builds the shared precompiled header.\n")
      add_library(framedesk_pch STATIC ${CMAKE_BINARY_DIR}/framedesk_pch.cpp)
      target_link_libraries(framedesk_pch PUBLIC framedesk_options Qt6::Core)
      target_precompile_headers(framedesk_pch PRIVATE
        <QtCore/QString> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QObject>
        <vector> <string> <memory> <functional> <mutex>)
    endif()
    target_precompile_headers(${target} REUSE_FROM framedesk_pch)
  endif()
endfunction()

# framedesk_app_folder(NAME SOURCES ... LIBS ...) defines one app folder's static library. LIBS name
# exactly the libraries its sources include (scripts/check-layers checks that); they are public, as
# the folder's headers include theirs.
function(framedesk_app_folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC framedesk_options ${ARG_LIBS})
  framedesk_pch(${name})
  set_property(GLOBAL APPEND PROPERTY FRAMEDESK_LIBRARIES ${name})
endfunction()
