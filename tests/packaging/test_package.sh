#!/usr/bin/env bash
# Builds the Debian package into a temporary folder, checks its file list and its dependencies,
# unpacks it into a temporary root and runs the installed programs from there.
# Usage: test_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "cobranzas-workbench_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package name $(basename "$deb")"

# Files and links, not folders.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
sort >"$work/expected" <<LIST
./usr/bin/ledger
./usr/bin/rsxml
./usr/bin/workbench
./usr/lib/cobranzas/bin/components/libledger_components.so
./usr/lib/cobranzas/bin/installed-copy
./usr/lib/cobranzas/bin/ledger
./usr/lib/cobranzas/bin/rsxml
./usr/lib/cobranzas/bin/workbench
./usr/lib/cobranzas/lib/libcobranzas-platform.so.$version
./usr/share/applications/org.cobranzas.Workbench.desktop
./usr/share/bash-completion/completions/ledger
./usr/share/bash-completion/completions/rsxml
$(for s in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${s}x${s}/apps/org.cobranzas.Workbench.png"; done)
./usr/share/icons/hicolor/scalable/apps/org.cobranzas.Workbench.svg
./usr/share/man/man1/ledger.1.gz
./usr/share/man/man1/rsxml.1.gz
./usr/share/man/man1/workbench.1.gz
./usr/share/metainfo/org.cobranzas.Workbench.metainfo.xml
LIST
diff -u "$work/expected" "$work/files" || fail "file list"

# Dependencies found by dpkg-shlibdeps, beside the ones named by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6widgets6 libsodium23 libqt6sql6-sqlite; do
    [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done

# Both this package and Debian's accounting program of the same name install /usr/bin/ledger.
[[ $(dpkg-deb -f "$deb" Conflicts) == ledger ]] || fail "Conflicts does not name ledger"

root=$work/root
dpkg-deb -x "$deb" "$root"
for program in workbench ledger rsxml; do
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version) ||
        fail "$program --version"
    [ "$answer" = "$program $version" ] || fail "$program --version said '$answer'"
done
# The shared library and the plug-in resolve inside the root, through the relative RPATH.
for binary in "$root"/usr/lib/cobranzas/bin/{workbench,ledger,rsxml} \
    "$root"/usr/lib/cobranzas/bin/components/libledger_components.so; do
    ! ldd "$binary" | grep -q "not found" || fail "$binary: $(ldd "$binary" | grep 'not found')"
    ldd "$binary" | grep "libcobranzas-platform" | grep -q "$root/usr/lib/cobranzas/" ||
        fail "$binary takes the platform library from elsewhere: $(ldd "$binary" | grep cobranzas)"
done
# The installed tool does real work.
"$root/usr/bin/ledger" --database "$work/ledger.sqlite" init --demo --generate-password >/dev/null ||
    fail "installed ledger init"
"$root/usr/bin/ledger" --database "$work/ledger.sqlite" customers | grep -q C0001 ||
    fail "installed ledger customers"

desktop-file-validate "$root/usr/share/applications/org.cobranzas.Workbench.desktop" ||
    fail "desktop file"
appstreamcli validate --no-net --pedantic \
    "$root/usr/share/metainfo/org.cobranzas.Workbench.metainfo.xml" >"$work/appstream.log" ||
    { cat "$work/appstream.log" >&2; fail "metainfo"; }
echo "package $(basename "$deb"): $(wc -l <"$work/files") files, installed programs answer"
