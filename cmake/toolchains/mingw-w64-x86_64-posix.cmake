# Cross-builds for 64-bit Windows with Debian's MinGW-w64, the POSIX threads variant: the
# framework and our tests use std::thread and std::mutex, which the win32 variant lacks.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (ZR7_MINGW_PREFIX x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${ZR7_MINGW_PREFIX}-gcc-posix)
set (CMAKE_CXX_COMPILER ${ZR7_MINGW_PREFIX}-g++-posix)
set (CMAKE_RC_COMPILER ${ZR7_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW sysroot only (and ZR7_WINDOWS_LIBRARIES, a prefix
# of libraries cross-built for the project); programs (juceaide) and CMake
# packages (the installed JUCE, whose modules are sources) come from the build machine.
set (CMAKE_FIND_ROOT_PATH /usr/${ZR7_MINGW_PREFIX} ${ZR7_WINDOWS_LIBRARIES})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The build machine's JUCE package sits under its multiarch folder, which a search for the
# Windows target does not look in: juceaide there is a native program and runs here.
file (GLOB ZR7_BUILD_MACHINE_PACKAGES /usr/lib/*-linux-gnu/cmake)
list (APPEND CMAKE_PREFIX_PATH ${ZR7_BUILD_MACHINE_PACKAGES})

# Everything we ship runs on a bare Windows: the GCC, C++ and winpthreads runtimes are linked
# in, so the only DLLs needed are Windows' own.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# What ships carries no symbols or debug information: the statically linked runtimes bring
# theirs, which would almost double the module.
set (CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set (CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set (CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
