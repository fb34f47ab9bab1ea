#!/bin/sh
# The initramfs's /init: brings the console and the graphics card up, then
# takes commands, one a line, on the serial line (standard input), and
# answers there in lines beginning with "@":
#   run PROGRAM   start it on the first console, as its foreground job
#   kill SIGNAL   send it the signal
#   alive         "@alive yes" while it runs, "@alive no" once it ended
#   wait          wait for it to end: "@exit STATUS", then how it left
#                 the console ("@state ..."), and what it wrote on stderr
#   off           power off
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
say() { echo "@$*"; }
stty -echo
modprobe bochs
modprobe virtio_pci
modprobe virtio-gpu
# The card is up once the console shows on it (its output is enabled).
tries=0
until grep -qx enabled /sys/class/drm/card0-*/enabled 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then say no card; poweroff -f; fi
    sleep 0.1
done
# Something to see on the second console, switched to from the program's.
echo "the second console" > /dev/tty2
cd /screenplots
say ready
pid=
while read -r command argument; do
    case $command in
    run)
        settings=$(stty -g < /dev/tty1)
        rm -f /tmp/pid
        # A shell leads the console's session, as a login shell would: the
        # console, hung up as its session ends, has its settings reset.
        setsid -c sh -c '
            ./"$0" < /dev/tty1 2> /tmp/stderr &
            echo $! > /tmp/pid
            wait $!
            echo $? > /tmp/status
            stty -g > /tmp/settings
            ./console_state > /tmp/state' "$argument" < /dev/tty1 > /dev/tty1 2>&1 &
        shell=$!
        tries=0
        until [ -s /tmp/pid ] || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
        pid=$(cat /tmp/pid)
        say started
        ;;
    kill) kill -"$argument" "$pid" ;;
    alive)
        # An ended child stays a zombie (state Z) until waited for.
        state=$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null | cut -c1)
        if [ -n "$state" ] && [ "$state" != Z ]; then say alive yes; else say alive no; fi
        ;;
    wait)
        wait "$shell"
        say exit "$(cat /tmp/status)"
        [ "$(cat /tmp/settings)" = "$settings" ] && same=same || same=changed
        say state "$(cat /tmp/state)" termios=$same
        say stderr "$(head -c 200 /tmp/stderr | tr '\n' ' ')"
        echo "the console is back" > /dev/tty1
        ;;
    off) poweroff -f ;;
    esac
done
