#!/usr/bin/env bash
# Makes the wine prefix if need be and leaves a persistent wine server
# running (for a minute after its last client), so the tests after this neither pay for the first start nor leave
# processes behind that hold ctest's output open.
set -eu
mkdir -p "$WINEPREFIX"
# A server still there from an earlier run refuses to start a second one.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit >/dev/null 2>&1 </dev/null
