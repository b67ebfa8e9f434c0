# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-translations-l10n
          qt6-base-dev qt6-charts-dev libgl-dev xvfb xauth fonts-dejavu-core
          libcli11-dev nlohmann-json3-dev libigraph-dev pybind11-dev python3-dev python3-pytest python3-networkx
          libopenmpi-dev openmpi-bin clang libclang-rt-14-dev libgmp-dev
          help2man desktop-file-utils dpkg-dev python3-venv python3-pip python3-setuptools)

install_missing() {
    local missing=()
    for pkg in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q </dev/null
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# warn_if_short_of_disk GB: says so, before the builds start, when the file
# system of the checkout has less than GB gigabytes free; a build that runs
# out of room fails half-way with errors that name some object file instead.
warn_if_short_of_disk() {
    local free
    free="$(df -P -k "$ROOT" | awk 'NR == 2 { print int($4 / 1048576) }')"
    if [ "${free:-0}" -lt "$1" ]; then
        echo "Warning: only ${free} GB free on the file system of $ROOT; the builds and tests need about $1 GB" >&2
    fi
}

# build DIR [cmake options...]: configures and builds everything
build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# build_programs DIR [cmake options...]: only the window and the command-line tool
build_programs() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target attainex attainex-cli
}
