#!/bin/sh
# Vozizur online installer, portable: this script followed by an xz-compressed tar of the program with
# the libraries and Qt plugins it needs beyond the C library, the graphics drivers, X11/Wayland client
# libraries and fontconfig. The first start unpacks it into the user's cache under a name made from its
# content; later starts go straight to the program there.
need="@GLIBC@"
have=$(getconf GNU_LIBC_VERSION 2>/dev/null | sed -n 's/^glibc \([0-9][0-9.]*\).*/\1/p')
old() {  # old HAVE NEED: HAVE is an older version than NEED (major.minor)
  [ -z "$1" ] && return 0
  hm=${1%%.*} hn=${1#*.} nm=${2%%.*} nn=${2#*.}
  hn=${hn%%.*} nn=${nn%%.*}
  [ "$hm" -lt "$nm" ] || { [ "$hm" -eq "$nm" ] && [ "$hn" -lt "$nn" ]; }
}
if old "$have" "$need"; then
  echo "vozizur-installer needs the GNU C library (glibc) $need or newer; this system has ${have:-none}." >&2
  exit 1
fi
key="@KEY@"
base="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vozizur-installer"
mkdir -p "$base" 2>/dev/null && [ -w "$base" ] || base="${TMPDIR:-/tmp}/vozizur-installer-$(id -u)"
dir="$base/$key"
if [ ! -f "$dir/.complete" ]; then
  command -v xz >/dev/null 2>&1 || { echo "vozizur-installer needs the program xz (package xz-utils or xz) to unpack itself." >&2; exit 1; }
  mkdir -p "$base" && chmod 700 "$base" || exit 1
  tmp=$(mktemp -d "$base/.unpack.XXXXXX") || exit 1
  if ! tail -n +@LINES@ "$0" | xz -dc | tar -x -C "$tmp"; then
    rm -rf "$tmp"
    echo "vozizur-installer could not unpack itself into $base (is the disk full?)." >&2
    exit 1
  fi
  : >"$tmp/.complete"
  if ! mv -T "$tmp" "$dir" 2>/dev/null; then
    if [ -f "$dir/.complete" ]; then
      rm -rf "$tmp"  # another start was quicker: its copy is the same
    else
      rm -rf "$dir" && mv -T "$tmp" "$dir" || exit 1  # a copy left half-deleted
    fi
  fi
fi
exec "$dir/bin/vozizur-installer" "$@"
