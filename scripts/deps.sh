# Installs what building, testing and running the terminal need, from Debian's packages.
# Sourced by scripts/demo and scripts/test. Installs only what is missing.

QZ_PACKAGES=(
  cmake ninja-build g++ pkg-config bison
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libasio-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei fonts-dejavu-core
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
