#!/bin/sh
# The initramfs's /init: brings the console up, then
# takes commands, one a line, on the serial line (standard input), and
# answers there in lines beginning with "@":
#   cards         load the graphics cards' drivers: "@cards" once one is up
#   run PROGRAM [USER]  start it on the first console, as its foreground
#                 job, as root or as the user: "viewer" is in the video
#                 group, "user" is not
#   job PROGRAM   start it as a login shell runs a command: in a process
#                 group of its own, in the foreground; stopped, the shell
#                 takes the console back until "resume" brings it back (fg)
#   resume        as "fg" typed in that shell
#   stopped       "@stopped yes" while it is stopped, else "@stopped no"
#   kill SIGNAL   send it the signal
#   alive         "@alive yes" while it runs, "@alive no" once it ended
#   wait          wait for it to end: "@exit STATUS", then how it left
#                 the console ("@state ..."), what it wrote on stderr, and
#                 how it left the console's text: "@text same" as before
#                 it started, "@text cleared", or "@text changed"
#   glyphs        "@glyphs cells=N of=T missing=M": the first console's
#                 cells drawn, of all, and those whose character its font
#                 has no glyph for
#   active        "@active ttyN": the console shown
#   now           "@now kd=... vt=...": the first console's modes now
#   hangup        kill the shell leading the program's session, as a login
#                 shell is killed: the console hangs up
#   reader        as getty would after a hang-up: a session of its own on
#                 the first console, which clears it, hides the cursor and
#                 reads a line
#   typed         "@typed LINE": what the reader read
#   off           power off
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
say() { echo "@$*"; }
stty -echo
mkdir -p /etc
# Users, in the video group and not: the card is theirs to open or not.
echo "root:x:0:0::/:/bin/sh
user:x:1000:1000::/:/bin/sh
viewer:x:1001:1001::/:/bin/sh" > /etc/passwd
echo "root:x:0:
video:x:44:viewer" > /etc/group
# Something to see on the second console, switched to from the program's.
echo "the second console" > /dev/tty2
cd /screenplots
say ready
pid=
while read -r command argument as; do
    case $command in
    cards)
        modprobe bochs
        modprobe virtio_pci
        modprobe virtio-gpu
        # The card is up once the console shows on it (its output is enabled).
        tries=0
        until grep -qx enabled /sys/class/drm/card0-*/enabled 2>/dev/null || [ $tries -gt 600 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        # As udev leaves it: for root and the video group.
        chgrp video /dev/dri/card*
        chmod 660 /dev/dri/card*
        grep -qx enabled /sys/class/drm/card0-*/enabled && say cards || say no cards
        ;;
    run)
        settings=$(stty -g < /dev/tty1)
        # Whoever logs in on a console owns it, as login makes it.
        chown "${as:-root}" /dev/tty1
        # What an earlier run left on the console is cleared away, for a
        # text of its own; the kernel keeps the characters as written from
        # the moment the Unicode screen is first read.
        printf '\033[H\033[2J%s\n%b\n$ ' "Text on the first console, before $argument ran," \
            "in colour: \033[1;33myellow\033[0m, \033[44mon blue\033[0m." > /dev/tty1
        cat /dev/vcsu1 > /dev/null
        tail -c +5 /dev/vcsa1 > /tmp/text
        rm -f /tmp/pid
        # A shell leads the console's session, as a login shell would: the
        # console, hung up as its session ends, has its settings reset.
        setsid -c sh -c '
            if [ -n "$1" ]; then
                su "$1" -c "./$0" < /dev/tty1 2> /tmp/stderr &
            else
                ./"$0" < /dev/tty1 2> /tmp/stderr &
            fi
            echo $! > /tmp/pid
            wait $!
            echo $? > /tmp/status
            stty -g > /tmp/settings
            ./console_state > /tmp/state' "$argument" $as < /dev/tty1 > /dev/tty1 2>&1 &
        shell=$!
        tries=0
        until [ -s /tmp/pid ] || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
        pid=$(cat /tmp/pid)
        say started
        ;;
    job)
        settings=$(stty -g < /dev/tty1)
        printf '\033[H\033[2J' > /dev/tty1
        rm -f /tmp/resume
        setsid -c sh -c '
            set -m
            ./"$0" 2> /tmp/stderr
            status=$?
            # 128 + SIGTSTP: stopped.
            while [ $status = 148 ]; do
                until [ -e /tmp/resume ]; do sleep 0.1; done
                rm /tmp/resume
                fg > /dev/null
                status=$?
            done
            echo $status > /tmp/status
            stty -g > /tmp/settings
            ./console_state > /tmp/state' "$argument" < /dev/tty1 > /dev/tty1 2>&1 &
        shell=$!
        tries=0
        until pid=$(pidof "$argument") || [ $tries -gt 600 ]; do sleep 0.1; tries=$((tries + 1)); done
        say started
        ;;
    resume) touch /tmp/resume ;;
    stopped)
        state=$(sed 's/.*) //' /proc/"$pid"/stat 2>/dev/null | cut -c1)
        if [ "$state" = T ]; then say stopped yes; else say stopped no; fi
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
        if tail -c +5 /dev/vcsa1 | cmp -s - /tmp/text; then
            say text same
        elif [ -z "$(tr -d ' ' < /dev/vcs1)" ]; then
            say text cleared
        else
            say text changed
        fi
        echo "the console is back" > /dev/tty1
        ;;
    active) say active "$(cat /sys/class/tty/tty0/active)" ;;
    now) say now "$(./console_state < /dev/tty1)" ;;
    glyphs) say glyphs "$(./console_state glyphs /dev/vcsu1 /dev/vcsa1 < /dev/tty1)" ;;
    hangup) kill -KILL "$shell" ;;
    reader)
        rm -f /tmp/typed
        setsid -c sh -c 'printf "\033[H\033[2J\033[?25l"; read -r line; echo "$line" > /tmp/typed' \
            < /dev/tty1 > /dev/tty1 2>&1 &
        reader=$!
        say reading
        ;;
    typed)
        wait "$reader"
        say typed "$(cat /tmp/typed)"
        ;;
    off) poweroff -f ;;
    esac
done
