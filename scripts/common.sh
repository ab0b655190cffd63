# Shared by the scripts in this folder (sourced, not run):
#   install_packages PKG...   installs the Debian packages that are missing
#   ccache_launcher           CMake options that compile through ccache, when
#                             it is installed (an array; sets CCACHE_BASEDIR)
#   project_version           the version in CMakeLists.txt's project()
#   veltrane_cache            the folder kept between builds (VELTRANE_CACHE,
#                             else XDG_CACHE_HOME/veltrane, else ~/.cache/veltrane)
# It needs nothing but bash and Debian's base system, so that the sources zip
# of the Windows release can carry it beside build-windows-deps.sh.

if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi

# apt-get waits for another apt or dpkg to finish (up to 15 minutes) instead
# of failing at once.
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@"
}

install_packages() { # package...
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Paths under the tree's top are hashed relative to it, so that a fresh clone
# elsewhere (as CI makes) finds what an earlier one compiled.
ccache_launcher=()
if command -v ccache >/dev/null; then
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
fi

project_version() {
  sed -n 's/^project(Veltrane VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt"
}

veltrane_cache=${VELTRANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrane}
