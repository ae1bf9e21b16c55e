#!/usr/bin/env bash
# Prepares the cross build of the Windows program on Debian, into
# build/windows-deps: GMP (static, with its C++ interface) and GoogleTest
# built for x86_64-w64-mingw32 from Debian's own sources, and a Wine prefix
# to run the tests in. Safe to run again: finished steps are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGET=x86_64-w64-mingw32
DEPS="$PWD/build/windows-deps"
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The MinGW-w64 compilers of the posix thread model: GoogleTest and
# std::thread need it; and its Fortran compiler, for LAPACK.
packages=(g++-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 m4
          make cmake ninja-build pkg-config dpkg-dev googletest)

install_missing_packages() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    if ((EUID != 0)); then
        echo "missing Debian packages; as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# apt-get source needs deb-src entries; when there are none, they are made
# from the machine's own deb entries, for the same archives and suites.
add_source_entries() {
    if grep -qs '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
       grep -qs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then
        return 0
    fi
    if ((EUID != 0)); then
        echo "apt has no deb-src entry; as root, add one for this machine's suite" >&2
        exit 1
    fi
    local sources
    for sources in /etc/apt/sources.list.d/*.sources; do
        [[ -e $sources ]] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$sources"
    done >/etc/apt/sources.list.d/deb-src-for-cross-build.sources
    if [[ -e /etc/apt/sources.list ]] && grep -q '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
            >/etc/apt/sources.list.d/deb-src-for-cross-build.list
    fi
    apt-get update -q
}

# GMP from Debian's source package. Its +dfsg tarball lacks the manual in
# doc/, and Debian's patch drops doc/ from configure.ac and Makefile.am, but
# the shipped configure and Makefile.in still name it: they get the same edit.
build_gmp() {
    [[ -e $DEPS/lib/libgmpxx.a && -e $DEPS/stamps/gmp ]] && return 0
    local sources="$DEPS/sources/gmp"
    rm -rf "$sources" "$DEPS/build/gmp"
    mkdir -p "$sources" "$DEPS/build/gmp" "$DEPS/stamps"
    (cd "$sources" && apt-get source -q gmp)
    local tree
    tree=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name 'gmp-*' | head -n 1)
    sed -i -e 's| doc/Makefile||g' -e '/"doc\/Makefile")/d' "$tree/configure"
    sed -i -e '/^SUBDIRS = /s/ doc$//' "$tree/Makefile.in"
    if ! (cd "$DEPS/build/gmp" &&
          "$tree/configure" --host="$TARGET" --build="$("$tree/config.guess")" --prefix="$DEPS" \
              --enable-cxx --enable-static --disable-shared \
              CC="$TARGET-gcc-posix" CXX="$TARGET-g++-posix" >build.log 2>&1 &&
          make -j"$JOBS" >>build.log 2>&1 && make install >>build.log 2>&1); then
        tail -n 40 "$DEPS/build/gmp/build.log" >&2
        echo "GMP's build failed; its log: $DEPS/build/gmp/build.log" >&2
        exit 1
    fi
    touch "$DEPS/stamps/gmp"
}

# OpenBLAS, for the large orders, static, from Debian's source package
# without Debian's patches (they link the build machine's LAPACK in). The
# routines the library calls (cblas_dgemm, cblas_dsyrk, cblas_dtrmm, dpotrf,
# dtrtri) are OpenBLAS's own C, so no Fortran compiler and no netlib LAPACK
# are needed; and all of them, LAPACK's two below too, are in double
# precision, so the complex routines are not built (BUILD_SINGLE and
# BUILD_DOUBLE: 0.3.21 does not build double alone). The kernels are chosen
# at run time for the processor (DYNAMIC_ARCH) among three: Prescott's
# (SSE3, which every x86-64 that runs a current Windows has), Haswell's
# (AVX2 and FMA: Intel since 2013, and every AMD Zen, which OpenBLAS gives
# Haswell's kernels with its own block sizes) and Skylake-X's (AVX-512:
# Intel's servers and some laptops, AMD's Zen 4 and later, this machine's
# under Wine). Any other core takes the best of them that it can run
# (OpenBLAS's fallbacks in driver/others/dynamic.c): Sandy Bridge and
# Bulldozer Prescott's. Three cores' kernels in two precisions, against six
# in four: from nothing on 2 cores of a loaded machine (taskset -c 0,1), 9.5
# minutes against about 45, and an archive of 4.6 MB against 16.5.
# Its threads are Windows' own (OpenBLAS's Win32 thread server, no OpenMP).
OPENBLAS_OPTIONS=(BINARY=64 DYNAMIC_ARCH=1 TARGET=GENERIC "DYNAMIC_LIST=HASWELL SKYLAKEX" BUILD_SINGLE=1 BUILD_DOUBLE=1
                  USE_THREAD=1 NUM_THREADS=64 USE_OPENMP=0 NOFORTRAN=1 NO_LAPACKE=1 NO_SHARED=1
                  NO_AFFINITY=1 NO_WARMUP=1)
# Two changes to the source. First, its start-up routine starts no thread.
# Linked in statically, it would start one per core with every run of the
# program, the smallest orders' too, which costs 20 to 40 ms under Wine
# (order 10: 55 ms without OpenBLAS, 75 to 95 ms with); OpenBLAS's Windows
# thread server starts them itself at the first call that shares work, as
# many as the thread count then in force (the library sets it first).
OPENBLAS_DEFERRED_THREADS='/^void CONSTRUCTOR gotoblas_init(void) {$/,/^}$/ s|^  if (blas_server_avail == 0) blas_thread_init();$|  /* threads start at the first call that shares work */|'
# Second, its Windows thread server, unlike its Linux one, names the complex
# routines' block sizes without asking whether they are built: the same
# guards as there (BUILD_COMPLEX16, BUILD_COMPLEX), or it does not compile
# without them.
OPENBLAS_REAL_ONLY='/((ZGEMM_P \* ZGEMM_Q/ { i #ifdef BUILD_COMPLEX16
n; a #endif
}
/((CGEMM_P \* CGEMM_Q/ { i #ifdef BUILD_COMPLEX
n; a #endif
}'
# The build takes minutes, so it is kept outside the clone, once per machine,
# under a name made of the source package's version and a digest of the
# source, the changes, the options and the compiler; every clone copies it in.
OPENBLAS_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/determinante"

openblas_cache_entry() {
    local dsc compiler digest
    dsc=$(apt-get source --print-uris -q openblas | awk '$2 ~ /^openblas_.*\.dsc$/ { print $2, $4 }')
    [[ -n $dsc ]] || { echo "apt has no source package openblas" >&2; exit 1; }
    compiler=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
    digest=$(printf '%s\n' "$dsc" "$compiler" "$OPENBLAS_DEFERRED_THREADS" "$OPENBLAS_REAL_ONLY" "${OPENBLAS_OPTIONS[@]}" |
             sha256sum | cut -c1-16)
    local version=${dsc%%.dsc *}
    echo "$OPENBLAS_CACHE/${version/_/-}-$TARGET-$digest"
}

make_openblas() {
    local entry=$1 work
    mkdir -p "$OPENBLAS_CACHE"
    work=$(mktemp -d "$OPENBLAS_CACHE/.openblas-build.XXXXXX")
    local log="$work/build.log"
    # Debian's MinGW-w64 compilers give their version as "12-posix", which
    # OpenBLAS's build compares as text, finding a compiler older than 4.6:
    # it would then leave out every AVX2 and AVX-512 kernel. This compiler
    # gives the version as numbers.
    mkdir "$work/bin"
    cat >"$work/bin/$TARGET-gcc" <<'EOF'
#!/bin/sh
for argument; do
    case $argument in
        -dumpversion | -dumpfullversion)
            x86_64-w64-mingw32-gcc-posix -dM -E -x c /dev/null | awk '
                $2 == "__GNUC__" { major = $3 } $2 == "__GNUC_MINOR__" { minor = $3 }
                $2 == "__GNUC_PATCHLEVEL__" { patch = $3 } END { print major "." minor "." patch }'
            exit ;;
    esac
done
exec x86_64-w64-mingw32-gcc-posix "$@"
EOF
    chmod +x "$work/bin/$TARGET-gcc"
    local make_options=(CC="$TARGET-gcc" HOSTCC=gcc MAKE_NB_JOBS="$JOBS" "${OPENBLAS_OPTIONS[@]}")
    echo "building OpenBLAS for $TARGET (minutes; once per machine, into $entry)" >&2
    if ! (cd "$work" && apt-get source -q --download-only openblas &&
          dpkg-source -x --skip-patches openblas_*.dsc source &&
          sed -i "$OPENBLAS_DEFERRED_THREADS" source/driver/others/memory.c &&
          # Both of its allocators' start-up routines, or the source has changed.
          (($(grep -c 'threads start at the first call' source/driver/others/memory.c) == 2)) &&
          sed -i "$OPENBLAS_REAL_ONLY" source/driver/others/blas_server_win32.c &&
          (($(grep -c '^#ifdef BUILD_COMPLEX' source/driver/others/blas_server_win32.c) == 2)) &&
          export PATH="$work/bin:$PATH" &&
          make -C source libs "${make_options[@]}" &&
          make -C source install PREFIX="$work/install" "${make_options[@]}") >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "OpenBLAS's build failed; its log: $log" >&2
        exit 1
    fi
    # Two builds at once: the first to finish is kept.
    mv -T "$work/install" "$entry" 2>/dev/null || true
    rm -rf "$work"
    [[ -e $entry/lib/libopenblas.a ]]
}

build_openblas() {
    local entry
    entry=$(openblas_cache_entry)
    [[ -e $DEPS/stamps/openblas && $(<"$DEPS/stamps/openblas") == "$entry" ]] && return 0
    [[ -e $entry/lib/libopenblas.a ]] || make_openblas "$entry"
    mkdir -p "$DEPS/lib/pkgconfig" "$DEPS/include" "$DEPS/stamps"
    cp -L "$entry/lib/libopenblas.a" "$DEPS/lib/libopenblas.a"
    cp "$entry"/include/{cblas.h,openblas_config.h} "$DEPS/include/"
    sed -e "s|^libdir=.*|libdir=$DEPS/lib|" -e "s|^includedir=.*|includedir=$DEPS/include|" \
        "$entry/lib/pkgconfig/openblas.pc" >"$DEPS/lib/pkgconfig/openblas.pc"
    echo "$entry" >"$DEPS/stamps/openblas"
}

# LAPACK's double-precision routines from Debian's source package, for the
# two that OpenBLAS's own C lacks: the pivoted Cholesky and the QR (dpstrf,
# dgeqrf), which the orthogonal bound takes for nearly singular matrices.
# Debian's OpenBLAS source leaves out the LAPACK that OpenBLAS carries, so
# building OpenBLAS with Fortran would not bring them. They call the BLAS,
# which OpenBLAS supplies at the link (the library's CMakeLists takes this
# archive between two passes over OpenBLAS's). About ten seconds.
build_lapack() {
    [[ -e $DEPS/lib/liblapack.a && -e $DEPS/stamps/lapack ]] && return 0
    local sources="$DEPS/sources/lapack"
    rm -rf "$sources" "$DEPS/build/lapack"
    mkdir -p "$sources" "$DEPS/lib" "$DEPS/stamps"
    (cd "$sources" && apt-get source -q --download-only lapack && dpkg-source -x --skip-patches lapack_*.dsc tree)
    if ! (cmake -S "$sources/tree" -B "$DEPS/build/lapack" -G Ninja --toolchain "$PWD/windows/toolchain-mingw-w64.cmake" \
              -DCMAKE_Fortran_COMPILER="$TARGET-gfortran-posix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
              -DBUILD_TESTING=OFF -DTEST_FORTRAN_COMPILER=OFF -DCBLAS=OFF -DLAPACKE=OFF -DUSE_OPTIMIZED_BLAS=OFF \
              -DBUILD_SINGLE=OFF -DBUILD_COMPLEX=OFF -DBUILD_COMPLEX16=OFF -DBUILD_DOUBLE=ON &&
          cmake --build "$DEPS/build/lapack" -j "$JOBS" --target lapack) >"$DEPS/build/lapack.log" 2>&1; then
        tail -n 40 "$DEPS/build/lapack.log" >&2
        echo "LAPACK's build failed; its log: $DEPS/build/lapack.log" >&2
        exit 1
    fi
    cp "$DEPS/build/lapack/lib/liblapack.a" "$DEPS/lib/liblapack.a"
    # LAPACK's error handler writes through the Fortran runtime; OpenBLAS's,
    # in C, takes its place, so that no part of that runtime is linked.
    "$TARGET-ar" d "$DEPS/lib/liblapack.a" xerbla.f.o xerbla_array.f.o
    touch "$DEPS/stamps/lapack"
}

# GoogleTest from the sources Debian ships with it, without gmock.
build_googletest() {
    [[ -e $DEPS/stamps/googletest ]] && return 0
    rm -rf "$DEPS/build/googletest"
    cmake -S /usr/src/googletest -B "$DEPS/build/googletest" --toolchain "$PWD/windows/toolchain-mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS" -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$DEPS/build/googletest" -j "$JOBS" >/dev/null
    cmake --install "$DEPS/build/googletest" >/dev/null
    mkdir -p "$DEPS/stamps" && touch "$DEPS/stamps/googletest"
}

# The Wine prefix the tests run in, made once.
make_wine_prefix() {
    [[ -e $DEPS/stamps/wine-prefix ]] && return 0
    windows/wine.sh init
    mkdir -p "$DEPS/stamps" && touch "$DEPS/stamps/wine-prefix"
}

install_missing_packages
add_source_entries
build_gmp
build_googletest
build_openblas
build_lapack
make_wine_prefix
echo "prepared: $DEPS"
