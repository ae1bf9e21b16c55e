# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers of the
# posix thread model (std::thread and GoogleTest need it). GMP, OpenBLAS and
# GoogleTest for the target come from windows/prepare_cross_build.sh, in
# build/windows-deps; the test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

cmake_path(ABSOLUTE_PATH CMAKE_CURRENT_LIST_DIR NORMALIZE OUTPUT_VARIABLE _windows_dir)
cmake_path(GET _windows_dir PARENT_PATH _source_dir)
set(DETERMINANTE_WINDOWS_DEPS "${_source_dir}/build/windows-deps")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${DETERMINANTE_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the target's GMP only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${DETERMINANTE_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR "${_windows_dir}/wine.sh;run")
# Read by tests/CMakeLists.txt: a warm Wine server for the whole test run.
set(DETERMINANTE_EMULATOR_START "${_windows_dir}/wine.sh;start")
set(DETERMINANTE_EMULATOR_STOP "${_windows_dir}/wine.sh;stop")
