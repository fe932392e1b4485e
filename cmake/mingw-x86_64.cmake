# Cross-builds the console programs tqxsplit.exe and tqxcheck.exe and their
# module for 64-bit Windows with Debian's x86_64-w64-mingw32 toolchain of the
# POSIX thread model, which has std::thread:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TQX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TQX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TQX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${TQX_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${TQX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TQX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs and the module carry their C and C++ runtimes and the POSIX
# threads library (winpthread) inside: nothing but the system's own
# libraries is needed where they run.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
