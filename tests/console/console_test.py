#!/usr/bin/env python3
"""Both programs on the Linux console of a virtual machine: Debian's kernel
booted in qemu (TCG) with a graphics card, the programs on its first
console. The screen is read through QMP's screen dump, keys are typed
through QMP's send-key, and the machine's init (init.sh) runs the programs
and reports on the serial line.

    console_test.py <build dir> <std|virtio> <screen_check> <console_state>

Prints one "ok: ..." or "FAIL: ..." line per check; exits 1 when any
failed, 77 (skipped) where no kernel or qemu is installed."""

import glob
import json
import os
import platform
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Every wait is bounded by these; a slow machine only takes longer.
BOOT_LIMIT = 180
STEP_LIMIT = 60
CARDS = {"std": ["-vga", "std"], "virtio": ["-device", "virtio-vga"],
         # Two monitors: a second card, whose output the console leaves dark.
         "two": ["-vga", "std", "-device", "secondary-vga,id=second"],
         # No mode setting: the console in the card's own text mode.
         "nomodeset": ["-vga", "std"]}
KERNEL_OPTIONS = {"nomodeset": " nomodeset"}

failures = 0


def check(passed, what, detail=""):
    global failures
    print(("ok: " if passed else "FAIL: ") + what + ("" if passed or not detail else ": " + detail), flush=True)
    if not passed:
        failures += 1
    return passed


class Machine:
    def __init__(self, temp, kernel, initramfs, card):
        self.temp = temp
        serial_path = os.path.join(temp, "serial")
        qmp_path = os.path.join(temp, "qmp")
        self.log = open(os.path.join(temp, "serial.log"), "wb")
        self.qemu = subprocess.Popen(
            ["qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "512", "-nodefaults", "-no-reboot",
             "-display", "none", *CARDS[card],
             "-chardev", "socket,id=serial,path=%s,server=on,wait=on" % serial_path, "-serial", "chardev:serial",
             "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
             "-kernel", kernel, "-initrd", initramfs,
             "-append", "console=ttyS0 loglevel=3 panic=-1" + KERNEL_OPTIONS.get(card, "")],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.serial = self._connect(serial_path)
        self.qmp = self._connect(qmp_path)
        self.qmp_file = self.qmp.makefile("rb")
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read_serial, daemon=True).start()
        self._qmp_answer()
        self.command("qmp_capabilities")

    def _connect(self, path):
        deadline = time.monotonic() + STEP_LIMIT
        while True:
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > deadline or self.qemu.poll() is not None:
                    raise RuntimeError("qemu did not start")
                time.sleep(0.05)

    def _read_serial(self):
        pending = b""
        while True:
            data = self.serial.recv(4096)
            if not data:
                break
            self.log.write(data)
            self.log.flush()
            pending += data
            *complete, pending = pending.split(b"\n")
            with self.changed:
                self.lines += [line.decode("utf-8", "replace").strip() for line in complete]
                self.changed.notify_all()
        with self.changed:
            self.lines.append("@gone")
            self.changed.notify_all()

    def _qmp_answer(self):
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise RuntimeError("qemu's QMP connection closed")
            message = json.loads(line)
            if "event" not in message:
                return message

    def command(self, name, **arguments):
        self.qmp.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        return self._qmp_answer()

    def keys(self, *names):
        """Presses the keys together, then lets them go."""
        self.command("send-key", keys=[{"type": "qcode", "data": n} for n in names])

    def tell(self, line):
        self.serial.sendall(line.encode() + b"\n")

    def reports(self):
        with self.changed:
            return [line for line in self.lines if line.startswith("@")]

    def report(self, prefix, since, limit=STEP_LIMIT):
        """The first report beginning with prefix after the first `since`
        reports, None when none comes in time."""
        deadline = time.monotonic() + limit
        with self.changed:
            while True:
                found = [l for l in [l for l in self.lines if l.startswith("@")][since:] if l.startswith(prefix)]
                if found:
                    return found[0]
                if "@gone" in self.lines or time.monotonic() > deadline:
                    return None
                self.changed.wait(max(0.0, min(1.0, deadline - time.monotonic())))

    def screen_shows(self, *what, limit=STEP_LIMIT, device=None):
        """Takes screen dumps (of the first card's, or of `device`'s
        monitor) until the screen shows what screen_check is asked to see;
        the last answer of screen_check when it never does."""
        dump = os.path.join(self.temp, "screen.ppm")
        deadline = time.monotonic() + limit
        while True:
            answer = self.command("screendump", filename=dump, **({"device": device} if device else {}))
            if "error" in answer:
                result = subprocess.CompletedProcess([], 2, str(answer["error"]))
            else:
                result = subprocess.run([SCREEN_CHECK, what[0], dump, *what[1:]], capture_output=True, text=True)
            if result.returncode == 0:
                return True, ""
            if time.monotonic() > deadline:
                # Left where the test's build is, to be looked at.
                kept = os.path.join(BUILD, "console_%s_%d.ppm" % (CARD, failures + 1))
                shutil.copyfile(dump, kept)
                return False, "%s (the screen: %s)" % (result.stdout.strip(), kept)
            time.sleep(0.2)

    def stop(self):
        try:
            self.tell("off")
            self.qemu.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.qemu.kill()
            self.qemu.wait()


def run(machine, program, picture, end, user="", how="run"):
    """Runs the program on the console (`how`: "run" for a job of a shell
    without job control, "job" for one with) until the picture shows (when
    it is given), then ends it by `end`; checks it ends with the status
    expected and leaves the console as it was."""
    since = len(machine.reports())
    machine.tell("%s %s %s" % (how, program, user))
    check(machine.report("@started", since) is not None,
          program + " started" + (" as " + user if user else "") + (" (for the terminal display)" if not picture else ""))
    if picture:
        shown, why = machine.screen_shows("picture", picture)
        check(shown, program + " shows its picture exactly, full-screen", why)
    status = end(machine, program, picture)
    machine.tell("wait")
    exited = machine.report("@exit", since)
    check(exited == "@exit %d" % status, "%s exits with %d" % (program, status), str(exited))
    state = machine.report("@state", since)
    check(state == "@state kd=text vt=auto termios=same", program + " leaves the console in text mode, as it was",
          str(state))
    stderr = machine.report("@stderr", since)
    check(stderr == "@stderr", program + " says nothing on stderr", str(stderr))
    if picture:
        shown, why = machine.screen_shows("text")
        check(shown, "the console's text is back after " + program, why)
    return since


def cards(machine):
    since = len(machine.reports())
    machine.tell("cards")
    return check(machine.report("@cards", since, BOOT_LIMIT) == "@cards", "the graphics card is up")


def by_key(machine, program, picture):
    """Shift alone leaves the picture up; so does switching to the second
    console and back, which shows that console's text in between; then a
    key ends it."""
    machine.keys("shift")
    machine.keys("ctrl", "alt", "f2")
    shown, why = machine.screen_shows("text")
    check(shown, "Ctrl+Alt+F2 from %s shows the second console" % program, why)
    machine.keys("ctrl", "alt", "f1")
    shown, why = machine.screen_shows("picture", picture)
    check(shown, "Ctrl+Alt+F1 shows %s's picture again" % program, why)
    since = len(machine.reports())
    machine.tell("alive")
    alive = machine.report("@alive", since)
    check(alive == "@alive yes", program + " still waits after Shift alone and the switches", str(alive))
    machine.keys("a")
    return 0


def by_ctrl_c(machine, program, picture):
    machine.keys("ctrl", "c")
    return 0


def by_a(machine, program, picture):
    machine.keys("a")
    return 0


def by_signal(number):
    def end(machine, program, picture):
        machine.tell("kill %d" % number)
        return 128 + number
    return end


def away_then_terminated(machine, program, picture):
    """Switched to the second console, the program is ended by SIGTERM:
    it gives the first console back all the same."""
    machine.keys("ctrl", "alt", "f2")
    shown, why = machine.screen_shows("text")
    check(shown, "Ctrl+Alt+F2 from %s shows the second console" % program, why)
    machine.tell("kill 15")
    return 128 + 15


def alive(machine):
    since = len(machine.reports())
    machine.tell("alive")
    return machine.report("@alive", since) == "@alive yes"


def until(condition):
    """Whether the condition holds within the step's limit."""
    deadline = time.monotonic() + STEP_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def hung_up(machine, program, picture, user=""):
    """The shell leading the program's session is killed while the picture
    shows, as a login shell is: the console hangs up, the program gets
    SIGHUP, and its console must be in text mode for whatever logs in next:
    what is typed there appears."""
    since = len(machine.reports())
    machine.tell("run %s %s" % (program, user))
    check(machine.report("@started", since) is not None, program + " started" + (" as " + user if user else ""))
    shown, why = machine.screen_shows("picture", picture)
    check(shown, program + " shows its picture exactly, full-screen", why)
    machine.tell("hangup")
    check(until(lambda: not alive(machine)), program + " ends as its session hangs up")
    since = len(machine.reports())
    machine.tell("now")
    now = machine.report("@now", since)
    check(now == "@now kd=text vt=auto", "after the hang-up the console is in text mode, switched by the kernel", str(now))
    machine.tell("reader")
    machine.report("@reading", since)
    shown, why = machine.screen_shows("blank")
    check(shown, "a new session clears the hung-up console", why)
    machine.keys("h")
    machine.keys("i")
    shown, why = machine.screen_shows("text")
    check(shown, "the text typed after the hang-up appears", why)
    machine.keys("ret")
    machine.tell("typed")
    typed = machine.report("@typed", since)
    check(typed == "@typed hi", "the new session reads what was typed", str(typed))


def active(machine):
    since = len(machine.reports())
    machine.tell("active")
    return machine.report("@active", since)


def asked(machine, command, prefix):
    since = len(machine.reports())
    machine.tell(command)
    return machine.report(prefix, since)


def stray_acquire_while_away(machine, program, picture):
    """A SIGUSR2 while the second console is shown is no switch back: that
    console is left as it was, and the switch back still brings the
    picture."""
    machine.keys("ctrl", "alt", "f2")
    check(until(lambda: active(machine) == "@active tty2"), "Ctrl+Alt+F2 from %s switches to the second console" % program)
    shown, why = machine.screen_shows("text")
    check(shown, "the second console shows its text", why)
    machine.tell("kill 12")
    time.sleep(1)
    shown, why = machine.screen_shows("text", limit=0)
    check(shown and active(machine) == "@active tty2", "a stray SIGUSR2 leaves the second console as it was", why)
    machine.keys("ctrl", "alt", "f1")
    shown, why = machine.screen_shows("picture", picture)
    check(shown, "Ctrl+Alt+F1 shows %s's picture again" % program, why)
    machine.keys("a")
    return 0


def stopped_and_continued(machine, program, picture):
    """Stopped from outside (SIGTSTP), the program gives the console back
    while it is stopped: text mode, switched by the kernel; brought back by
    the shell (fg, SIGCONT), it shows its picture again."""
    machine.tell("kill 20")
    check(until(lambda: asked(machine, "stopped", "@stopped") == "@stopped yes"), program + " stops on SIGTSTP")
    now = asked(machine, "now", "@now")
    check(now == "@now kd=text vt=auto", "stopped, %s has given the console back" % program, str(now))
    shown, why = machine.screen_shows("text")
    check(shown, "the console shows its text while %s is stopped" % program, why)
    machine.keys("ctrl", "alt", "f2")
    check(until(lambda: active(machine) == "@active tty2"), "Ctrl+Alt+F2 switches consoles while %s is stopped" % program)
    machine.keys("ctrl", "alt", "f1")
    check(until(lambda: active(machine) == "@active tty1"), "and Ctrl+Alt+F1 back")
    machine.tell("resume")
    shown, why = machine.screen_shows("picture", picture)
    check(shown, "continued, %s shows its picture again" % program, why)
    now = asked(machine, "now", "@now")
    check(now == "@now kd=graphics vt=process", "continued, %s has the console again" % program, str(now))
    machine.keys("a")
    return 0


def killed(machine, program, picture, stays_dark):
    """SIGKILL while the picture shows can't be caught: what the README
    tells a user to do then works. A switch to another console and back
    makes the kernel give the console its text mode and its own switching
    again (it resets a console whose switching process is gone), and shows
    its text; where the screen stays dark even then (`stays_dark`: qemu's
    standard VGA), running the program again and ending it with a key
    brings the text back."""
    since = len(machine.reports())
    machine.tell("run %s" % program)
    check(machine.report("@started", since) is not None, program + " started")
    shown, why = machine.screen_shows("picture", picture)
    check(shown, program + " shows its picture exactly, full-screen", why)
    machine.tell("kill 9")
    check(until(lambda: not alive(machine)), program + " dies of SIGKILL")
    machine.keys("ctrl", "alt", "f2")
    check(until(lambda: active(machine) == "@active tty2"), "Ctrl+Alt+F2 switches away from the killed " + program)
    machine.keys("ctrl", "alt", "f1")
    check(until(lambda: active(machine) == "@active tty1"), "and Ctrl+Alt+F1 back")
    now = asked(machine, "now", "@now")
    check(now == "@now kd=text vt=auto", "the switch gives the console its text mode and the kernel's switching", str(now))
    machine.tell("wait")
    machine.report("@stderr", since)
    if stays_dark:
        run(machine, program, picture, by_a)
    else:
        shown, why = machine.screen_shows("text")
        check(shown, "the switch back shows the console's text", why)


def on_both(machine, program, picture):
    """The second monitor shows the picture too, and is given back with
    the first."""
    shown, why = machine.screen_shows("picture", picture, device="second")
    check(shown, "%s shows its picture on the second monitor too" % program, why)
    machine.keys("a")
    shown, why = machine.screen_shows("blank", device="second")
    check(shown, "after %s the second monitor is dark again, as the console left it" % program, why)
    return 0


def in_the_consoles_glyphs(machine, program, picture):
    """The picture drawn in the console's text uses only glyphs its font
    has: no cell shows the kernel's replacement glyph."""
    def glyphs():
        answer = asked(machine, "glyphs", "@glyphs") or ""
        found = re.match(r"@glyphs cells=(\d+) of=(\d+) missing=(\d+)$", answer)
        return tuple(int(n) for n in found.groups()) if found else (0, 1, -1)
    # The picture fills most of the screen.
    check(until(lambda: glyphs()[0] * 2 > glyphs()[1]), program + " draws its picture in the console's text")
    time.sleep(1)
    drawn, cells, missing = glyphs()
    check(missing == 0, "%s draws no character the console's font lacks" % program,
          "%d of the %d cells drawn" % (missing, drawn))
    machine.keys("a")
    return 0


def text_fallback(machine, program, user, text):
    """With no card to drive, the program draws in the console's text;
    after the key the console's old text is back (`text` "same"), or where
    the program can't read it (not root), the screen is left cleared."""
    since = run(machine, program, None, in_the_consoles_glyphs, user)
    left = machine.report("@text", since)
    check(left == "@text " + text, "after %s%s the console's text is %s" %
          (program, " as " + user if user else "", "as it was" if text == "same" else "cleared"), str(left))


def back_to_first(machine):
    """The first console, given back while another was shown, can be
    switched to again."""
    machine.keys("ctrl", "alt", "f1")
    deadline = time.monotonic() + STEP_LIMIT
    while True:
        since = len(machine.reports())
        machine.tell("active")
        active = machine.report("@active", since)
        if active == "@active tty1" or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    check(active == "@active tty1", "Ctrl+Alt+F1 shows the first console again", str(active))
    shown, why = machine.screen_shows("text")
    check(shown, "the first console shows its text", why)


def initramfs(build, temp, version):
    path = os.path.join(temp, "initramfs.cpio")
    files = [os.path.join(build, f) for f in ("wavric", "petalix", "EGAVGA.BGI", "TRIP.CHR")]
    subprocess.run([os.path.join(HERE, "make_initramfs.sh"), path, version, os.path.join(HERE, "init.sh"),
                    *files, CONSOLE_STATE], check=True)
    return path


def snapshot(build, temp, program):
    path = os.path.join(temp, program + ".png")
    with open(path, "wb") as out:
        subprocess.run([os.path.join(build, program + "-snapshot")], stdout=out, cwd=build, check=True)
    return path


def main():
    global BUILD, CARD, SCREEN_CHECK, CONSOLE_STATE
    BUILD, CARD, SCREEN_CHECK, CONSOLE_STATE = sys.argv[1:5]
    build, card = BUILD, CARD
    if platform.machine() != "x86_64":
        print(f"skipped: the virtual machine is an x86-64 PC, and the programs built here are for {platform.machine()}")
        return 77
    kernels = sorted(glob.glob("/boot/vmlinuz-*"))
    if not kernels or not shutil.which("qemu-system-x86_64"):
        print("skipped: no kernel in /boot or no qemu-system-x86_64")
        return 77
    kernel = kernels[-1]
    version = os.path.basename(kernel)[len("vmlinuz-"):]
    with tempfile.TemporaryDirectory() as temp:
        pictures = {p: snapshot(build, temp, p) for p in ("wavric", "petalix")}
        machine = Machine(temp, kernel, initramfs(build, temp, version), card)
        try:
            if check(machine.report("@ready", 0, BOOT_LIMIT) is not None, "the machine boots"):
                if card == "std":
                    # With no card, and with one only the video group may
                    # use, the terminal display shows the picture instead.
                    run(machine, "wavric", None, by_a)
                    if cards(machine):
                        run(machine, "petalix", None, by_a, "user")
                        run(machine, "wavric", pictures["wavric"], by_key, "viewer")
                        run(machine, "petalix", pictures["petalix"], by_signal(15))
                        hung_up(machine, "wavric", pictures["wavric"], "viewer")
                        hung_up(machine, "petalix", pictures["petalix"])
                        killed(machine, "wavric", pictures["wavric"], True)
                elif card == "nomodeset":
                    text_fallback(machine, "wavric", "", "same")
                    text_fallback(machine, "petalix", "user", "cleared")
                elif card == "two":
                    if cards(machine):
                        run(machine, "wavric", pictures["wavric"], on_both, "viewer")
                elif cards(machine):
                    run(machine, "petalix", pictures["petalix"], by_ctrl_c)
                    run(machine, "wavric", pictures["wavric"], by_signal(11))
                    run(machine, "petalix", pictures["petalix"], away_then_terminated)
                    back_to_first(machine)
                    run(machine, "wavric", pictures["wavric"], stray_acquire_while_away)
                    run(machine, "petalix", pictures["petalix"], stopped_and_continued, how="job")
                    killed(machine, "wavric", pictures["wavric"], False)
        finally:
            machine.stop()
        if failures:
            with open(os.path.join(temp, "serial.log"), "rb") as log:
                print("the serial line said:\n" + log.read().decode("utf-8", "replace")[-3000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
