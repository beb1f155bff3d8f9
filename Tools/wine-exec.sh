#!/usr/bin/env bash
# Runs a Windows program of the build under Wine (used by ctest as the cross-compiling emulator).
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
exec "$WINELOADER" "$@"
