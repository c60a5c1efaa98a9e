#!/bin/sh
# check_plugin_links.sh LIBRARY ALLOWED...
# Fails, naming them, when LIBRARY names a needed library (ELF NEEDED entry)
# that is not among ALLOWED.
library="$1"
shift
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $library"; exit 1; }
status=0
for lib in $needed; do
  allowed=no
  for ok in "$@"; do
    [ "$lib" = "$ok" ] && allowed=yes
  done
  if [ "$allowed" = no ]; then
    echo "$library needs $lib, which a host need not have"
    status=1
  fi
done
exit $status
