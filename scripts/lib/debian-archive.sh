#!/usr/bin/env bash
# Prints the URI of the Debian archive this machine's apt already uses for bookworm, so
# that nothing here names an archive host of its own.
set -euo pipefail
for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
        /^[[:space:]]*$/ { if (uri != "" && suites ~ /(^| )bookworm( |$)/) { print uri; found = 1; exit } uri = ""; suites = ""; next }
        /^URIs:/ { uri = $2 }
        /^Suites:/ { $1 = ""; suites = $0 " " }
        END { if (!found && uri != "" && suites ~ /(^| )bookworm( |$)/) print uri }
    ' "$file"
done | head -n 1 | grep . && exit 0
grep -hE '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[a-z]+://[^[:space:]]+[[:space:]]+bookworm[[:space:]]' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -E 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/' | head -n 1 | grep .
