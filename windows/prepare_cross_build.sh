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
# std::thread need it.
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 m4 make cmake pkg-config
          dpkg-dev googletest)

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
make_wine_prefix
echo "prepared: $DEPS"
