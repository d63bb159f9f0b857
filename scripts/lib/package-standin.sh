# A stand-in for scripts/package, used by scripts/polkit-check only while scripts/package is missing from
# this tree. Same interface as far as the check needs it: it builds Fernwick Manager and its privileged
# helper for /usr with the given installer tool in the given build folder, makes a Debian package
# "fernwick-manager" of the application, the helper and the polkit action, and prints the package's path
# as its last line. It makes no desktop files and declares no library dependencies: the check installs
# it on the machine that built it.
# Source it with $top set to the source tree, then call package_standin INSTALLER-TOOL BUILD-DIR.

package_standin() { # installer tool, build folder
    local tool=$1 build=$2 stage version architecture
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DFW_INSTALLER_TOOL="$tool" -DFW_TESTS=OFF -DFW_BENCH=OFF >/dev/null || return 1
    cmake --build "$build" -j8 --target fernwick-manager fernwick-authorization-helper >/dev/null || return 1
    stage=$build/package-standin
    rm -rf "$stage"
    # The helper and the polkit action come from the build's own install rules.
    DESTDIR=$stage cmake --install "$build" >/dev/null || return 1
    install -D -m 0755 "$build/fernwick-manager" "$stage/usr/bin/fernwick-manager" || return 1
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    architecture=$(dpkg --print-architecture) || return 1
    mkdir -p "$stage/DEBIAN" || return 1
    cat >"$stage/DEBIAN/control" <<EOF || return 1
Package: fernwick-manager
Version: ${version:-1.0.0}
Architecture: $architecture
Maintainer: Fernwick Manager developers <support@tandrel.example>
Depends: pkexec, polkitd
Section: utils
Priority: optional
Description: Fernwick Manager (stand-in package for the polkit check)
 Installs, updates and removes the vendor's plug-ins.
EOF
    dpkg-deb --root-owner-group --build "$stage" "$build/fernwick-manager.deb" >/dev/null || return 1
    echo "$build/fernwick-manager.deb"
}
