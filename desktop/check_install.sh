#!/bin/sh
# Installs a build into a scratch prefix and checks what the desktop needs there:
# both programs, the menu entry (checked by desktop-file-validate when it is
# there), the icon at every theme size, and the file type, which
# update-mime-database (when there) must turn into globs, an alias and the magic.
#
# usage: check_install.sh CMAKE BUILD_DIR BINDIR DATADIR ICON_SIZE...
set -eu
cmake=$1 build=$2 bindir=$3 datadir=$4
shift 4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for program in quorlex quorlex-cli; do
  [ -x "$prefix/$bindir/$program" ] || fail "$bindir/$program not installed"
done

entry=$prefix/$datadir/applications/quorlex.desktop
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=quorlex %f' "$entry" || fail "Exec line"
grep -qx 'Icon=quorlex' "$entry" || fail "Icon line"
grep -qx 'MimeType=application/vnd.sqlite3;application/x-sqlite3;' "$entry" || fail "MimeType line"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
else
  echo "desktop-file-validate not found: entry not validated"
fi

# A PNG's width and height: big-endian words at offsets 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in "$@"; do
  icon=$prefix/$datadir/icons/hicolor/${size}x${size}/apps/quorlex.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "${size}x${size} icon is no PNG"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "${size}x${size} icon is $(png_size "$icon")"
done

mime=$prefix/$datadir/mime
[ -f "$mime/packages/quorlex.xml" ] || fail "no mime package"
if command -v update-mime-database >/dev/null; then
  # It warns that the scratch folder is not searched by the desktop: not needed here.
  update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database"
  [ -f "$mime/application/vnd.sqlite3.xml" ] || fail "type application/vnd.sqlite3 not made"
  grep -qx 'application/x-sqlite3 application/vnd.sqlite3' "$mime/aliases" || fail "alias"
  for glob in '*.sqlite' '*.sqlite3' '*.db3'; do
    grep -qxF "50:application/vnd.sqlite3:$glob" "$mime/globs2" || fail "glob $glob"
  done
  # The signature with its closing NUL, right at offset 0.
  tr '\000' '@' < "$mime/magic" | grep -aq '^>0=@.SQLite format 3@$' || fail "magic"
else
  echo "update-mime-database not found: file type not checked"
fi
echo "installed and checked under $prefix"
