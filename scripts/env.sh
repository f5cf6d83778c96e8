# Shared settings of the build scripts; sourced, not run.
VL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VL_BUILD_DIR="${VL_BUILD_DIR:-$VL_ROOT/build}"
# A clone in another folder hits the same compiler cache.
export CCACHE_BASEDIR="$VL_ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlane-ccache}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Precompiled headers are cached only with these relaxations.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
