#!/bin/sh
# Starts a test program as a desktop session starts a program: with a runtime
# folder (XDG_RUNTIME_DIR) of its own, open to this user alone, removed
# afterwards. Without one Qt warns at every start, and all tests would share
# the one folder it falls back to.
#
# usage: with_private_runtime.sh PROGRAM [ARGUMENT...]
runtime=$(mktemp -d "${TMPDIR:-/tmp}/svirac-runtime-XXXXXX") || exit
XDG_RUNTIME_DIR=$runtime "$@"
status=$?
rm -rf "$runtime"
# A program that a signal ended is reported so, not as one that failed.
if [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
  trap - "$((status - 128))"
  kill -"$((status - 128))" "$$"
fi
exit "$status"
