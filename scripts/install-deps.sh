#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Runs apt-get only when a package is missing; uses sudo when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-wayland
    postgresql
    libsodium-dev libpugixml-dev libsqlite3-dev
    qt6-translations-l10n
    clang-format xvfb xauth
    librsvg2-bin desktop-file-utils appstream file
    locales
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The number conversions are tested under a Spanish C locale (decimal comma).
need_locale=0
locale -a 2>/dev/null | grep -qix 'es_AR.utf8' || need_locale=1
[ ${#missing[@]} -eq 0 ] && [ "$need_locale" -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    run_as_root=()
elif command -v sudo >/dev/null; then
    run_as_root=(sudo)
else
    echo "install-deps: these packages are missing and neither root nor sudo is available:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    [ "$need_locale" -eq 1 ] && echo "  (and the locale es_AR.UTF-8 to generate)" >&2
    exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${run_as_root[@]}" apt-get update -qq
    "${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$need_locale" -eq 1 ]; then
    echo "install-deps: generating the locale es_AR.UTF-8"
    "${run_as_root[@]}" localedef -i es_AR -f UTF-8 es_AR.UTF-8
fi
