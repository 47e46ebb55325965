# Cross-compiles for Windows x64 with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix). The -posix compilers use the posix thread model,
# which std::thread and std::mutex need.
#
# ORVANE_WINDOWS_DEPS names a prefix holding libraries built for MinGW
# (libjpeg-turbo, libpng: scripts/build-windows makes it); it is searched
# before the MinGW system root, where Debian's libz-mingw-w64-dev puts zlib.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${ORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${ORVANE_MINGW_TRIPLET}-windres)
set(CMAKE_AR           ${ORVANE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${ORVANE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile projects, which see only the toolchain file.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${ORVANE_WINDOWS_DEPS} /usr/${ORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # tools run on this machine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is Debian's own (/usr/lib/<arch>/cmake): it only
# describes module sources, which compile for any target.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# It lives under this machine's multiarch folder, which a cross build does not search.
if(NOT JUCE_DIR)
    file(GLOB ORVANE_JUCE_CONFIG /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake /usr/lib/cmake/JUCE-*/JUCEConfig.cmake)
    if(ORVANE_JUCE_CONFIG)
        list(GET ORVANE_JUCE_CONFIG 0 ORVANE_JUCE_CONFIG)
        get_filename_component(JUCE_DIR "${ORVANE_JUCE_CONFIG}" DIRECTORY)
        set(JUCE_DIR "${JUCE_DIR}" CACHE PATH "Debian's JUCE CMake package")
    endif()
endif()

# Static archives only: the program must need no DLL but Windows' own.
# (CMake's Windows-GNU platform file sets the library suffixes after this file
# is read, so zlib, which comes with an import library too, is asked for by name.)
set(ZLIB_USE_STATIC_LIBS ON)

# Wine runs the results here (try_run, tests).
find_program(ORVANE_WINE NAMES wine)
if(ORVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE})
endif()
