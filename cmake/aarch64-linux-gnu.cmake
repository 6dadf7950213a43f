# Cross-compiles for 64-bit ARM Linux with Debian's GCC 12 cross compiler (g++-aarch64-linux-gnu),
# against the arm64 development packages installed beside the native ones (dpkg multiarch: no
# sysroot, the libraries in /usr/lib/aarch64-linux-gnu, the C library in /usr/aarch64-linux-gnu):
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Programs run under qemu-user (qemu-user-static), which is also what CMake runs at build time
# (the factory presets, moduleinfo.json, GoogleTest's test lists).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TOLVANE_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TOLVANE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TOLVANE_CROSS_TRIPLET}-g++)
set(CMAKE_AR ${TOLVANE_CROSS_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TOLVANE_CROSS_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLVANE_CROSS_TRIPLET})

# Headers and libraries of the arm64 packages: /usr/include (shared by every architecture) with
# /usr/include/aarch64-linux-gnu, and /usr/lib/aarch64-linux-gnu, which CMake finds below the
# root / through CMAKE_LIBRARY_ARCHITECTURE; the native /usr/lib/x86_64-linux-gnu is never
# searched.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 packages' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TOLVANE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# qemu-user with the cross toolchain's root for the dynamic loader (/lib/ld-linux-aarch64.so.1).
# That loader must load the C library of its own build, the cross toolchain's, not the arm64
# libc6 package's in /usr/lib/aarch64-linux-gnu, which is another build of glibc (its internal
# layout differs: threads hang in pthread_create); the libraries that only the arm64 packages
# have (libsndfile, Cairo, GoogleTest, ...) still come from /usr/lib/aarch64-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64-static;-L;/usr/${TOLVANE_CROSS_TRIPLET};-E;LD_LIBRARY_PATH=/usr/${TOLVANE_CROSS_TRIPLET}/lib)
