# shellcheck shell=bash
# What ./run, ./test and ./bench share: the packages, the build, and a Wine prefix of the project's own.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit

# wine64-preloader is only suggested, but without it Wine reserves the addresses that it must have only once the C
# library runs: now and then the program's heap has already taken the page that Wine maps its shared data to, and the
# program dies before it starts.
packages=(clang-19 lld-19 llvm-19 clang-tidy-19 clang-format-19 g++-mingw-w64-x86-64-posix wine wine64
    wine64-preloader googletest cmake ninja-build)

export WINEPREFIX=$root/build/wine
export WINEARCH=win64
export WINEDEBUG=-all
# No installers for add-ons, no desktop entries, and no debugger for a crashed program to wait for.
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d'
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "$*" >&2
    exit 1
}

# Runs a command with its output in build/<name>.log, which is shown only if the command fails.
quietly() {
    local log=$root/build/$1.log
    shift
    mkdir -p "$root/build"
    "$@" >"$log" 2>&1 </dev/null || {
        cat "$log" >&2
        fail "Failed: $*"
    }
}

install_packages() {
    local package missing=() as_root=()
    for package in "${packages[@]}"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    command -v apt-get >/dev/null || fail "These Debian 12 packages are needed, and there is no apt-get: ${missing[*]}"
    if ((EUID != 0)); then
        command -v sudo >/dev/null || fail "These packages are needed; please install them as root: ${missing[*]}"
        as_root=(sudo)
    fi
    echo "Installing ${missing[*]}" >&2
    quietly packages "${as_root[@]}" apt-get update
    quietly packages "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install --yes --no-install-recommends "${missing[@]}"
}

# build <preset>
build() {
    if [[ ! -f build/$1/build.ninja ]]; then
        echo "Building the $1 configuration" >&2
        quietly "$1" cmake --preset "$1"
    fi
    quietly "$1" cmake --build --preset "$1"
}

# Every command holds a shared lock on the prefix while it runs, and the last one to finish ends Wine's processes.
stop_wine() {
    flock --unlock 9
    if flock --exclusive --nonblock 9; then
        wineserver -k 9>&- || true
        wineserver -w 9>&- || true
    fi
}

# Wine's services are started with their streams detached: they would otherwise keep the caller's pipe open.
start_wine() {
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX.lock"
    flock --shared 9
    trap stop_wine EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    wineserver -p </dev/null >/dev/null 2>&1 9>&- || true # It refuses to start twice.
    if [[ -f $WINEPREFIX/.ready ]]; then
        quietly wine wine wineboot 9>&-
    else
        echo "Creating a Wine prefix in build/wine" >&2
        quietly wine wine wineboot --init 9>&-
        quietly wine wine winecfg -v win10 9>&-
        touch "$WINEPREFIX/.ready"
    fi
}

# Wine starts its desktop for the first window that a program makes and closes it about a second after the last
# program that used it has ended, and a window made while the desktop is starting fails. Tests that come and go in
# parallel would race to start it again and again; so it is started once, before them, and held open until Wine's
# processes are ended.
hold_desktop() {
    quietly desktop wine "build/$1/bin/HoldDesktop.exe" 9>&-
}

# prepare <preset>: everything that has to happen before a program of that build can run. Only the tests make windows.
prepare() {
    install_packages
    build "$1"
    start_wine
    [[ $1 != checked ]] || hold_desktop "$1"
}
