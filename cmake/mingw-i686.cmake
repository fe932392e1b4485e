# Cross-builds for 32-bit Windows with Debian's i686-w64-mingw32 toolchain:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TQX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TQX_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TQX_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${TQX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${TQX_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${TQX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TQX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows programs carry their C and C++ runtimes inside: nothing but
# the system's own libraries is needed where they run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
