#!/bin/sh
# Runs a test program on a private session bus beside a GNOME Keyring daemon whose login keyring
# is made and unlocked for it, in a throw-away home, so that no one's own keyring is touched.
# When the bus or the daemon cannot start, the program runs all the same and skips what needs them.
set -u

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zumi-keyring-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/runtime"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
# The test program works only on such a bus: it clears the keychain's items there.
export ZUMI_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "run-with-keyring: dbus-run-session or gnome-keyring-daemon is missing" >&2
    "$@"
    exit $?
fi

dbus-run-session -- sh -c '
    printf %s zumi-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null \
        || echo "run-with-keyring: the keyring daemon did not start" >&2
    exec "$@"
' run-with-keyring "$@"
exit $?
