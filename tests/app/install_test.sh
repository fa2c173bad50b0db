#!/bin/sh
# Installs the build into a temporary prefix and builds the .deb, then checks what a user's system would get.
# Usage: install_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Into a prefix of our own: never DESTDIR-less into the real /usr.
cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
for file in bin/loadpanel bin/loadsim bin/loadctl bin/loadctl-full bin/loadctl-report bin/loadctl-cells share/man/man1/loadctl.1 share/bash-completion/completions/loadctl \
            share/applications/loadpanel.desktop \
            share/icons/hicolor/scalable/apps/loadpanel.svg share/doc/loadpanel/guide.md share/doc/loadpanel/guide.zh.md share/doc/loadpanel/fleet.md \
            share/doc/loadpanel/LICENSE share/doc/loadpanel/chart.png \
            share/doc/loadpanel/schema/program.schema.json share/doc/loadpanel/programs/cp_discharge.json \
            lib/loadpanel/libloadpanel_chart.so; do
    [ -f "$work/usr/$file" ] || fail "not installed: $file"
done
[ -x "$work/usr/bin/loadpanel" ] || fail "bin/loadpanel is not executable"
desktop="$work/usr/share/applications/loadpanel.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Name=Electronic Load 30W' 'Name[zh_CN]=电子负载 30W' \
            'Exec=loadpanel' 'Icon=loadpanel'; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks: $line"
done
grep -q '<svg' "$work/usr/share/icons/hicolor/scalable/apps/loadpanel.svg" || fail "icon is not an SVG"
"$work/usr/bin/loadpanel" --version | grep -q '^loadpanel ' || fail "installed program does not run"
"$work/usr/bin/loadsim" --help | grep -q 'loadsim' || fail "installed loadsim does not run"
"$work/usr/bin/loadctl" --version | grep -q '^loadctl ' || fail "installed loadctl does not run"
"$work/usr/bin/loadctl-full" --version | grep -q '^loadctl ' || fail "installed loadctl-full does not run"
"$work/usr/bin/loadctl-report" 2>&1 | grep -q '^Usage: loadctl-report' || fail "installed loadctl-report does not run"
"$work/usr/bin/loadctl" cells --help | grep -q '^Usage: loadctl cells' || fail "installed loadctl cells does not run"
grep -q '^\.SH "EXIT STATUS"\|Exit status' "$work/usr/share/man/man1/loadctl.1" || fail "the man page lacks the exit statuses"
bash -c ". '$work/usr/share/bash-completion/completions/loadctl' && complete -p loadctl" >/dev/null \
    || fail "the bash completion does not load"

# The Debian package and the dependencies it declares.
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: bash scripts/deps.sh installs it"
done
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/deb/loadpanel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb made"
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps (with the versions the programs need), the font no library pulls in, and libmosquitto,
# which the programs load only when a broker is first used, so dpkg-shlibdeps cannot see it, and Qt's own
# translations, which give the file dialogs and standard buttons their Chinese, and Qt SQL's SQLite driver, a plugin
# the cell library loads.
for package in 'libc6 (>= ' 'libqt6widgets6 (>= ' 'libqt6serialport6 (>= ' libxlsxwriter4 libgcc-s1 \
               'fonts-noto-cjk | fonts-wqy-zenhei' libmosquitto1 qt6-translations-l10n libqt6sql6-sqlite; do
    echo "$depends" | grep -qF "$package" || fail "the .deb does not depend on $package: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/loadpanel ./usr/bin/loadsim ./usr/bin/loadctl ./usr/bin/loadctl-full ./usr/bin/loadctl-report ./usr/bin/loadctl-cells ./usr/share/man/man1/loadctl.1 ./usr/share/applications/loadpanel.desktop; do
    echo "$contents" | grep -q " $file\$" || fail "the .deb lacks $file"
done
dpkg-deb -x "$deb" "$work/unpacked"
for program in loadpanel loadsim loadctl loadctl-full loadctl-report loadctl-cells; do
    sections=$(readelf -S -W "$work/unpacked/usr/bin/$program")
    if echo "$sections" | grep -qE ' \.(symtab|debug_info) '; then
        fail "$program in the .deb is not stripped"
    fi
done
echo "PASS"
