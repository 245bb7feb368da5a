#!/bin/sh
# Fails when a network library (libcurl, Qt Network, GSSAPI) is among the libraries the dynamic loader
# maps with the program, directly or through another library.
#   no_network_library_at_start.sh PROGRAM
set -eu
libraries="$(ldd "$1")"
# The list is the program's: it names the C library and the widget toolkit the window needs at start.
printf '%s\n' "$libraries" | grep -q 'libc\.so' || { echo "no library list for $1"; exit 1; }
printf '%s\n' "$libraries" | grep -q 'libQt6Widgets' || { echo "the window's toolkit is not loaded with $1"; exit 1; }
if printf '%s\n' "$libraries" | grep -E 'libcurl|libQt6Network|libgssapi'; then
  echo "loaded with the program: a network library (see above)"
  exit 1
fi
# The installer's curl forwarders answer for nobody else in the process: none is exported.
if nm -D --defined-only "$1" | grep -w -E 'curl_[a-z_]+'; then
  echo "exported by the program: a curl function (see above)"
  exit 1
fi
# Qt Network is the URL download module's, beside the program.
module="$(dirname "$1")/../lib/vozizur/libvozizur_url_download.so"
readelf -d "$module" | grep NEEDED | grep -q libQt6Network || { echo "$module does not need Qt Network"; exit 1; }
