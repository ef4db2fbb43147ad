# Installs what building, testing and running the terminal need, from Debian's packages.
# Sourced by scripts/demo and scripts/test. Installs only what is missing.

QZ_PACKAGES=(
  cmake ninja-build g++ pkg-config bison
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libasio-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei fonts-dejavu-core
  poppler-utils
)

qz_install_deps() {
  local missing=()
  for p in "${QZ_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Compiles through ccache when the machine has it (it is optional, never installed here): files
# that did not change since an earlier build on this machine then cost nothing, whichever folder
# the clone is in (paths under $1 are hashed relative to it). Takes effect at a build directory's
# first configure; an explicit CMAKE_CXX_COMPILER_LAUNCHER wins.
qz_use_compiler_cache() {
  if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CMAKE_C_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$1"
    export CCACHE_NOHASHDIR=1
  fi
}
