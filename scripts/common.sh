# Shared by the set-up scripts: installs what the build needs and configures.
# Sourced, not run.

QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QEL_PACKAGES=(cmake g++ ninja-build clang-14 clang-format-14 libclang-rt-14-dev libgtest-dev libgmock-dev
              libbenchmark-dev zlib1g-dev libpng-dev libsdl2-dev libncurses-dev libsndfile1-dev
              libfluidsynth-dev timgm6mb-soundfont libadplug-dev pkg-config
              dynamite sox ffmpeg imagemagick netpbm xvfb xauth tmux)

qel_install_packages() {
    local missing=()
    for p in "${QEL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq "${missing[@]}"
}

# qel_configure BUILD_DIR [cmake options...]
qel_configure() {
    local dir="$1"; shift
    cmake -S "$QEL_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

qel_jobs() { nproc 2>/dev/null || echo 4; }
