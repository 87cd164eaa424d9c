#!/usr/bin/env bash
# The Makefile's commands work on any build folder: one it makes itself (Ninja, Release) and
# one made by hand with `cmake -S . -B build` and the default generator, which keeps its
# generator and build type; WERROR=ON reaches the configuration.
# Usage: makefile_build_folders.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: makefile_build_folders.sh SOURCE_DIR}
# Run by `make test WERROR=ON`, the make below would inherit that make's variables, which
# reach it through MAKEFLAGS and the environment.
unset MAKEFLAGS MFLAGS MAKEOVERRIDES MAKELEVEL WERROR CMAKE_ARGS BUILD_DIR JOBS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# Only the configuration is looked at: the core alone configures in seconds.
small=(-DVELDRA_BUILD_GUI=OFF -DVELDRA_BUILD_TESTS=OFF -DVELDRA_BUILD_BENCH=OFF)

cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
expect() { # FOLDER VARIABLE WANTED
    local got
    got=$(cached "$1" "$2")
    if [ "$got" != "$3" ]; then
        echo "$(basename "$1"): $2 is \"$got\", not \"$3\""
        status=1
    fi
}
# `make configure` without installing anything (the bootstrap has run before the tests).
configure() {
    make -s -C "$source_dir" -o bootstrap configure BUILD_DIR="$1" "${@:2}" > "$work/make.txt" 2>&1 \
        || { echo "make configure on $(basename "$1") failed:"; cat "$work/make.txt"; status=1; }
}

# Made by hand, as the README's plain CMake build does.
cmake -S "$source_dir" -B "$work/by-hand" "${small[@]}" > /dev/null || exit 1
generator=$(cached "$work/by-hand" CMAKE_GENERATOR)
configure "$work/by-hand"
expect "$work/by-hand" CMAKE_GENERATOR "$generator"
expect "$work/by-hand" CMAKE_BUILD_TYPE ""
expect "$work/by-hand" VELDRA_WERROR OFF
configure "$work/by-hand" WERROR=ON
expect "$work/by-hand" VELDRA_WERROR ON

# Made by the Makefile: a folder that does not exist yet.
configure "$work/new" CMAKE_ARGS="${small[*]}"
expect "$work/new" CMAKE_GENERATOR Ninja
expect "$work/new" CMAKE_BUILD_TYPE Release
expect "$work/new" VELDRA_BUILD_TESTS OFF

[ $status -eq 0 ] && echo "make configures new and existing build folders"
exit $status
