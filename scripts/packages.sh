# Shared by scripts/run, scripts/test, scripts/bench-gif and scripts/package:
# installs the Debian packages the project needs, only when some are missing,
# so a second run does nothing.
# Works as root without a terminal; elsewhere it uses sudo.

KODREL_RUN_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6sql6-sqlite libqt6printsupport6 libgl-dev libx11-dev libxtst-dev
                     fonts-dejavu-core fonts-liberation fonts-comic-neue xdg-utils qt6-translations-l10n)
KODREL_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The desktop scenarios read the windows as a screen reader does: AT-SPI's
# registry (at-spi2-core) on a session bus of their own (dbus-daemon), through pyatspi.
KODREL_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev libgif-dev clang libclang-rt-14-dev clang-format clang-tidy
                      xvfb xauth x11-utils x11-xserver-utils openbox trayer xdotool xclip wmctrl imagemagick python3
                      at-spi2-core python3-pyatspi dbus-daemon
                      desktop-file-utils bindfs "${KODREL_PACKAGE_PACKAGES[@]}")
# scripts/bench-gif: the benchmarks' build (Google Benchmark, giflib) and the
# encoders that make its inputs (ImageMagick, gifsicle, Pillow for the system's
# python3).
KODREL_BENCH_PACKAGES=(libbenchmark-dev libgif-dev imagemagick gifsicle python3 python3-pil)

kodrel_install_packages() {
    # One query of dpkg's status database for all of them: a second run, with
    # everything in place, costs a few milliseconds and never starts apt-get.
    local installed
    installed=" $(dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "$@" 2>/dev/null |
                  awk '$1 == "ii" { printf "%s ", $2 }' || true)"
    local missing=()
    local package
    for package in "$@"; do
        [[ $installed == *" $package "* ]] || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}
