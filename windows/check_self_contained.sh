#!/usr/bin/env bash
# Checks that a Windows program imports only DLLs that every Windows has, so
# that it starts on its own, copied anywhere.
set -euo pipefail
program=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[[ -n $imports ]] || { echo "$program: no import found" >&2; exit 1; }
for dll in $imports; do
    case $dll in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | user32.dll | advapi32.dll | ws2_32.dll) ;;
        *) echo "$program imports $dll, which Windows itself does not have" >&2; exit 1 ;;
    esac
done
echo "$program imports only system DLLs:" $imports
