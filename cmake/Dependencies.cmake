# Finds the libraries the build links against. Everything comes from the machine's
# packages (see scripts/install-deps.sh); nothing is downloaded here.

# CLI11 (libcli11-dev, header-only): kyrpatch's command line. The cross compilers do not
# search the machine's /usr/include, so the Windows build reaches the same headers through
# an include folder of its own in the build tree that links to them.
find_path(KYR_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(kyr_cli11 INTERFACE)
if(WIN32)
  set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_include})
  file(CREATE_LINK ${KYR_CLI11_INCLUDE_DIR}/CLI ${cli11_include}/CLI SYMBOLIC)
  target_include_directories(kyr_cli11 SYSTEM INTERFACE ${cli11_include})
endif()

if(WIN32)
  # The Windows cross build: zlib from libz-mingw-w64-dev, minizip and GoogleTest compiled
  # here from Debian's sources, Wine to run the tests.
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsBuild.cmake)
  return()
endif()

# The release's Linux kyrpatch runs on any x86-64 Linux: linked fully statically, with the
# static zlib and minizip of zlib1g-dev and libminizip-dev (preset linux-static).
option(KYR_STATIC_PROGRAMS "Link the programs fully statically" OFF)
if(KYR_STATIC_PROGRAMS)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  add_link_options(-static)
endif()

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

if(KYR_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# One name for minizip whatever provides it.
add_library(kyr_minizip INTERFACE)
target_link_libraries(kyr_minizip INTERFACE PkgConfig::MINIZIP ZLIB::ZLIB)
if(KYR_STATIC_PROGRAMS)
  # A static minizip needs zlib after it on the link line: zlib ends every link.
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -lz")
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -lz")
endif()
