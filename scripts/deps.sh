# Sourced by the other scripts: makes sure the Debian packages the build needs are
# there, installing them when run as root, else naming them.
QUORLEX_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev sqlite3 libsqlite3-dev qt6-base-dev libgl1-mesa-dev xvfb xauth clang libclang-rt-14-dev time desktop-file-utils shared-mime-info"

quorlex_missing_packages() {
  local missing=""
  for package in $QUORLEX_PACKAGES; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $package"
  done
  echo "$missing"
}

quorlex_ensure_packages() {
  local missing
  missing=$(quorlex_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null && apt-get install -y -q $missing >/dev/null || {
      echo "apt-get install failed for:$missing" >&2
      return 1
    }
  else
    echo "Missing Debian packages; install them as root with:" >&2
    echo "  apt-get install -y$missing" >&2
    return 1
  fi
}
