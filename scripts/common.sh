# Shared by the project's scripts: where things are and how a build folder is made.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Build folders share one compiler cache: paths inside the checkout are hashed relative
# to each build folder, so the same source compiles once for all of them.
export CCACHE_BASEDIR="$repo"

# The Release build in build/, shared by scripts/run and scripts/test so that neither
# rebuilds what the other built.
release_options=(-DCMAKE_BUILD_TYPE=Release -DTOLVANE_WERROR=ON)

# configure_build DIR [cmake options...]: configures DIR once (again only when the options change).
configure_build() {
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  local wanted="$*"
  if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/.tolvane-options" 2>/dev/null)" != "$wanted" ]; then
    cmake -S "$repo" -B "$dir" -G Ninja -Wno-dev "${launcher[@]}" "$@" >/dev/null
    echo "$wanted" > "$dir/.tolvane-options"
  fi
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
