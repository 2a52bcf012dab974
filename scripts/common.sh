# Shared by the project's scripts: where things are and how a build folder is made.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Build folders share one compiler cache: paths inside the checkout are hashed relative
# to each build folder, so the same source compiles once for all of them.
export CCACHE_BASEDIR="$repo"

# configure PRESET: configures the preset's build folder (CMakePresets.json) with the compiler
# cache, its messages shown (what is left out, archives extracted). Run every time: CMake
# itself does not notice a changed preset.
configure() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake --preset "$1" "${launcher[@]}"
}

# build DIR [targets...]
build() {
  local dir=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
}

# seconds since the given start (from `date +%s`)
elapsed() { echo $(( $(date +%s) - $1 ))s; }

# section TITLE: a header in the test commands' output, with the time since their `start`
section() { echo; echo "== $1 ($(elapsed "$start"))"; }
