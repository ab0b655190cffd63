# Cross-builds for 64-bit Windows with Debian's MinGW-w64 compilers. The POSIX
# threads flavour is the one whose libstdc++ has std::thread.
#
# VELTRANE_WINDOWS_DEPS names the prefix that scripts/build-windows-deps.sh fills
# with the codec libraries, GoogleTest and CLI11, all built for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANE_MINGW}-windres)
set(CMAKE_AR ${VELTRANE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELTRANE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

set(VELTRANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRANE_WINDOWS_DEPS)

# Headers, libraries and packages come from the MinGW sysroot and the prefix
# only, never from the build machine; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW} ${VELTRANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the prefix, and gives the flags for static linking
# (the codec libraries are static archives with dependencies of their own).
# --define-prefix: the paths it gives are under VELTRANE_WINDOWS_DEPS as
# named here (the prefix is a link into the cache of built libraries).
if(VELTRANE_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} ${VELTRANE_WINDOWS_DEPS}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
    set(PKG_CONFIG_ARGN --static --define-prefix)
endif()

# Everything the compiler brings (libgcc, libstdc++, winpthread) is linked
# statically, so that the programs and modules need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
