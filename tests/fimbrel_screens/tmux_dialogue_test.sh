#!/bin/bash
# fimbrel's full-screen update and autoupdate in a real terminal (a private
# tmux server): keys in, screen contents out, and a sane terminal afterwards.
set -u
BIN=$1 PROFILE=$2 FIRMWARE=$3
work=$(mktemp -d) sock=fimbrel_screens_$$
t() { tmux -L "$sock" "$@"; }
cleanup() { t kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; t capture-pane -p; exit 1; }
# Waits up to 60 s (a loaded machine) for text to appear in the pane.
wait_for() {
    for _ in $(seq 600); do
        t capture-pane -p | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "no \"$1\" on the screen"
}
key() { t send-keys "$@"; sleep 0.3; }

cp -r "$FIRMWARE" "$work/fw"
sed -e 's/^\[OrvandelUltrium2\]$/&\nUpdateSeconds=1/' -e 's/^\[BelmarkUltrium1\]$/&\nUpdateSeconds=1/' \
    -e 's/^UpdateDelay=.*$/UpdateDelay=2/' -e 's/^SkipDelay=.*$/SkipDelay=1/' -e 's/^FinalDelay=.*$/FinalDelay=4/' \
    "$PROFILE" > "$work/fimbrel.ini"
cat > "$work/two.devices" <<'SET'
[port 0]
driver = aic78xx

[unit 0:0:2:0]
personality = lto2
restart-seconds = 1

[unit 0:0:3:0]
personality = lto1
restart-seconds = 1
SET

# Each run gets a server of its own: a new session on a server that is still
# shutting down would die with it.
runs=0
run() {
    t kill-server >/dev/null 2>&1
    runs=$((runs + 1))
    sock=fimbrel_screens_$$_$runs
    t -f /dev/null new-session -d -x 80 -y 25 \
        "trap '' INT; cd $work && SCSI_HOSTS=emulated:$work/two.devices SCSI_HOSTS_OS=nt $BIN $* -i fimbrel.ini -p fw; echo EXIT=\$?; stty -a; echo MODES-SHOWN; sleep 60"
}
check_sane() {
    wait_for "EXIT=$1"
    wait_for "MODES-SHOWN"
    local modes; modes=$(t capture-pane -p -S -50 | tr ' ' '\n')
    grep -qx echo <<<"$modes" || fail "echo off after the run"
    grep -qx icanon <<<"$modes" || fail "canonical mode off after the run"
}

run update
wait_for "This dialogue updates"
key Enter
wait_for "All devices"
key Enter
wait_for "ORVANDEL ULTRIUM 2"
key Enter
wait_for "Press Enter to choose the firmware file"
key Enter
wait_for "l2u_1390.img"
for k in Down Right Enter; do key $k; done
wait_for "Press Enter to start the update"
key Enter
wait_for "The firmware update completed successfully."
key x
check_sane 0
grep -q "revision = 1390" "$work/two.devices" || fail "device set not updated by update"

# autoupdate: the remaining out-of-date drive counts down and is updated.
run autoupdate
wait_for "Updating this device in"
wait_for "The updates are done."
check_sane 0
grep -q "revision = 1260" "$work/two.devices" || fail "device set not updated by autoupdate"

# Interrupted on a screen: the terminal comes back all the same.
run autoupdate
wait_for "All devices have current firmware"
t send-keys C-c
# Ended by the interrupt (128 + SIGINT), not by the final delay running out.
check_sane 130
echo PASS
