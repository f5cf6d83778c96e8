# Shared settings of the build scripts; sourced, not run.
VL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VL_BUILD_DIR="${VL_BUILD_DIR:-$VL_ROOT/build}"
# A clone in another folder hits the same compiler cache.
export CCACHE_BASEDIR="$VL_ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlane-ccache}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Debug information of the builds the scripts configure: "full" for a person's build; CI needs only
# line tables for its stack traces, and the full form costs it compile and link time.
if [ -z "${VL_DEBUG_INFO:-}" ]; then
  if [ -n "${CI:-}" ]; then VL_DEBUG_INFO=lines; else VL_DEBUG_INFO=full; fi
fi
export VL_DEBUG_INFO
