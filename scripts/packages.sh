# Shared by scripts/run, scripts/test, scripts/bench-gif and scripts/package:
# installs the Debian packages the project needs, only when some are missing,
# so a second run does nothing.
# Works as root without a terminal; elsewhere it uses sudo.

KODREL_RUN_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libx11-dev libxtst-dev
                     fonts-dejavu-core fonts-liberation fonts-comic-neue xdg-utils)
KODREL_PACKAGE_PACKAGES=(dpkg-dev file lintian)
KODREL_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev libgif-dev clang libclang-rt-14-dev
                      xvfb xauth x11-utils openbox trayer xdotool xclip imagemagick python3
                      desktop-file-utils "${KODREL_PACKAGE_PACKAGES[@]}")

kodrel_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}
