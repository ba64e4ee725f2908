#!/usr/bin/python3
"""Runs the real program the way a user does and checks what they would see.

Usage: program_test.py CASE PROGRAM SOURCE_DIR
  window_shows_picture_and_text  under Xvfb: screenshot, raw file, a key ends the run (exit 0)
  window_close_request           under Xvfb: the close box's request ends the run (exit 0)
  window_without_picture         under Xvfb without beispiel.bmp: magenta on screen and in the file,
                                 standard error names the missing picture (exit 0)
  no_display                     no display at all: the failure is told, nothing is written (exit 1)
  headless                       the headless presentation: the file is written (exit 0)
  terminal                       on a terminal, one key press ends the wait, without Enter, and the
                                 terminal gets its settings back (no display, and headless)
  file_reasons                   headless, with pictures and outputs that cannot be used (special
                                 files, a full disk, a file-size limit, no permission): standard
                                 error gives the reason in words, a failed save keeps the old file

Each case copies the program and the sample picture into a fresh folder, so the files it writes
beside itself never meet another test's. Every wait polls against a time bound.
"""
import os
import pty
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
from font_table import read_font  # noqa: E402
from missing_tool import missing_tool  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 800, 600
CONFIRMATION = "Bildpuffer erfolgreich gespeichert."
NOT_SAVED = "Bildpuffer konnte nicht gespeichert werden."
RAW_SIZE = 1_920_037


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, seconds, probe):
    """Calls probe until it returns something true, or fails after the bound."""
    end = time.monotonic() + seconds
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


def tool(name):
    # /usr/local/bin may hold stand-ins for ImageMagick's tools; the real ones live in /usr/bin.
    path = f"/usr/bin/{name}"
    return path if os.path.exists(path) else shutil.which(name)


# --- what the program should show and write ---------------------------------------------------

def read_bmp24(path):
    """Pixels of a 24-bit uncompressed BMP as rows of (r, g, b), top row first."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    check(bits == 24 and compression == 0, f"{path} is not a plain 24-bit BMP")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = data[start:start + width * 3]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * 3, 3)])
    return rows


def expected_buffer(picture):
    """The 800 x 600 buffer after loading: the picture top-left, magenta elsewhere."""
    magenta = (255, 0, 255)
    rows = []
    for y in range(HEIGHT):
        src = picture[y] if y < len(picture) else []
        rows.append([src[x] if x < len(src) else magenta for x in range(WIDTH)])
    return rows


def expected_screen(buffer, font):
    """The buffer with the confirmation drawn white on black over its top-left text row."""
    rows = [list(r) for r in buffer]
    for k, ch in enumerate(CONFIRMATION.encode("ascii")):
        for j in range(8):
            for i in range(8):
                lit = (font[ch][j] >> i) & 1
                rows[j][k * 8 + i] = (255, 255, 255) if lit else (0, 0, 0)
    return rows


def raw_file_bytes(buffer):
    header = bytes([0xFE]) + struct.pack("<I", 1_920_032)
    header += struct.pack("<IIIII", 7, 4, WIDTH, HEIGHT, WIDTH * 4) + bytes(12)
    body = bytearray()
    for row in buffer:
        for r, g, b in row:
            body += bytes((b, g, r, 255))
    return header + bytes(body)


def first_difference(got, want_rows):
    for y, row in enumerate(want_rows):
        for x, (r, g, b) in enumerate(row):
            i = (y * WIDTH + x) * 3
            if got[i:i + 3] != bytes((r, g, b)):
                return f"pixel ({x},{y}) is {tuple(got[i:i + 3])}, expected {(r, g, b)}"
    return None


# --- running the program --------------------------------------------------------------------

class Folder:
    """A fresh folder with the program alone and the sample picture beside it."""

    def __init__(self, program, source_dir):
        self.dir = tempfile.mkdtemp(prefix="bildpuffer-program-")
        self.program = os.path.join(self.dir, "bildpuffer")
        shutil.copy2(program, self.program)
        self.picture = os.path.join(self.dir, "beispiel.bmp")
        shutil.copy2(os.path.join(source_dir, "app", "beispiel.bmp"), self.picture)
        self.raw = os.path.join(self.dir, "beispiel.bsv")
        self.cleanups = []  # run before the folder goes (a disk mounted in it)

    def remove(self):
        for cleanup in self.cleanups:
            cleanup()
        shutil.rmtree(self.dir, ignore_errors=True)


def program_env(display=None, headless=False):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BILDPUFFER_PRESENTATION")}
    if display:
        env["DISPLAY"] = display
    if headless:
        env["BILDPUFFER_PRESENTATION"] = "headless"
    return env


def start(folder, env, stdin=subprocess.PIPE):
    return subprocess.Popen([folder.program], cwd=folder.dir, env=env, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def read_line(process, seconds):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    check(ready, f"no line on standard output within {seconds} s")
    return process.stdout.readline().decode(errors="replace")


def finish(process, seconds):
    try:
        out, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise Failure(f"the program did not end within {seconds} s; stderr: {err.decode(errors='replace')}")
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


class Xvfb:
    """The X server of the test: the one tests/window/with_xvfb.sh started for it, or its own."""

    def __init__(self):
        for name in ("Xvfb", "xdotool", "import"):
            if not tool(name):
                missing_tool(name)
        self.process = None
        if os.environ.get("BP_XVFB_PID") and os.environ.get("DISPLAY"):
            self.display = os.environ["DISPLAY"]
            return
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [tool("Xvfb"), "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # The server writes the number and then a line end: closing the pipe between the two
        # writes would kill it, so read the whole line.
        got, end = b"", time.monotonic() + 20
        while not got.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            chunk = os.read(read_end, 32) if ready else b""
            if ready and not chunk:
                break
            got += chunk
        os.close(read_end)
        number = got.decode().strip()
        if not number:
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = f":{number}"

    def run(self, *args, timeout=10):
        env = dict(os.environ, DISPLAY=self.display)
        try:
            return subprocess.run(list(args), env=env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(list(args), 124, b"", b"timed out")

    def stop(self):
        if not self.process:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def find_window(x, process):
    def probe():
        if process.poll() is not None:
            raise Failure("the program ended before its window appeared: "
                          + process.stderr.read().decode(errors="replace"))
        r = x.run(tool("xdotool"), "search", "--pid", str(process.pid), "--name", "^bildpuffer$")
        return r.stdout.split()[0].decode() if r.returncode == 0 and r.stdout.split() else None
    try:
        return poll("the program's window", 20, probe)
    except Failure:
        process.kill()
        out, err = process.communicate()
        raise Failure(f"no window of the program within 20 s; its output: {(out + err).decode(errors='replace')!r}")


def screenshot(x, window):
    shot = x.run(tool("import"), "-window", window, "png:-")
    if shot.returncode != 0:
        return None
    rgb = subprocess.run([tool("convert"), "png:-", "-depth", "8", "rgb:-"], input=shot.stdout, capture_output=True)
    return rgb.stdout if len(rgb.stdout) == WIDTH * HEIGHT * 3 else None


def window_case(program, source_dir, end_with, picture=True):
    folder, x = Folder(program, source_dir), Xvfb()
    process = None
    try:
        if picture:
            buffer = expected_buffer(read_bmp24(os.path.join(folder.dir, "beispiel.bmp")))
        else:
            # Without a picture the buffer keeps its magenta fill, and is shown and saved as such.
            os.remove(os.path.join(folder.dir, "beispiel.bmp"))
            buffer = expected_buffer([])
        want_screen = expected_screen(buffer, read_font(source_dir))
        process = start(folder, program_env(display=x.display))
        window = find_window(x, process)

        last = ["no screenshot"]

        def screen_matches():
            got = screenshot(x, window)
            last[0] = first_difference(got, want_screen) if got else "no screenshot"
            return last[0] is None
        try:
            poll("the picture and the confirmation on the screen", 20, screen_matches)
        except Failure as f:
            raise Failure(f"{f}: {last[0]}")

        check(os.path.getsize(folder.raw) == RAW_SIZE, f"beispiel.bsv has {os.path.getsize(folder.raw)} bytes")
        check(open(folder.raw, "rb").read() == raw_file_bytes(buffer),
              "beispiel.bsv is not the buffer (the picture on magenta, without the text)")

        check(process.poll() is None, "the program did not wait for a key")
        end_with(x, window)
        code, out, err = finish(process, 20)
        check(code == 0, f"exit code {code}; stderr: {err}")
        check(out == "", f"unexpected standard output: {out!r}")
        told = [line for line in err.splitlines() if "beispiel.bmp" in line]
        check(len(told) == (0 if picture else 1), f"standard error should name a missing picture once: {err!r}")
    finally:
        if process and process.poll() is None:
            process.kill()
        x.stop()
        folder.remove()


def press_key(x, window):
    r = x.run(tool("xdotool"), "key", "--window", window, "space")
    # The program may end on the key press, before xdotool sends the key's release to its window.
    released_too_late = b"BadWindow" in r.stderr and b"X_SendEvent" in r.stderr
    check(r.returncode == 0 or released_too_late, f"xdotool could not send the key: {r.stderr!r}")


def close_request(x, window):
    shared = os.environ.get("BP_SHARED_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                             "..", "..", "shared")
    closer = os.path.join(shared, "tools", "x11-close-window")
    if not os.path.exists(closer):
        print("skipped: ../shared/tools/x11-close-window is not there")
        sys.exit(SKIP)
    r = x.run("/usr/bin/python3", closer, window)
    check(r.returncode == 0, f"x11-close-window failed: {r.stderr.decode(errors='replace')}")


def no_display(program, source_dir):
    folder = Folder(program, source_dir)
    try:
        old = b"an older file that must stay as it is"
        open(folder.raw, "wb").write(old)
        # A byte on standard input ends the wait.
        process = start(folder, program_env())
        line = read_line(process, 20)
        check(line == NOT_SAVED + "\n", f"standard output: {line!r}")
        check(process.poll() is None, "the program did not wait for a key")
        process.stdin.write(b"x")
        process.stdin.flush()
        code, out, err = finish(process, 20)
        check(code == 1, f"exit code {code}")
        check(out == "", f"more standard output: {out!r}")
        told = [line for line in err.splitlines() if "beispiel.bsv" in line]
        check(len(told) == 1, f"standard error should name the file once, with the reason: {err!r}")
        # At the end of input the wait is over at once.
        code, out, err = finish(start(folder, program_env(), stdin=subprocess.DEVNULL), 20)
        check(code == 1 and out == NOT_SAVED + "\n", f"with no input: exit code {code}, output {out!r}")
        check(open(folder.raw, "rb").read() == old, "beispiel.bsv was changed")
        # Started through a symbolic link from another folder, it reaches SDL2 all the same: what
        # fails is the display.
        elsewhere = tempfile.mkdtemp(prefix="bildpuffer-link-")
        try:
            link = os.path.join(elsewhere, "bildpuffer")
            os.symlink(folder.program, link)
            process = subprocess.Popen([link], cwd=elsewhere, env=program_env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            code, out, err = finish(process, 20)
            check(code == 1 and "no display reachable" in err and "cannot be loaded" not in err,
                  f"through a link: exit code {code}, standard error {err!r}")
        finally:
            shutil.rmtree(elsewhere, ignore_errors=True)
    finally:
        folder.remove()


def headless(program, source_dir):
    folder = Folder(program, source_dir)
    try:
        code, out, err = finish(start(folder, program_env(headless=True), stdin=subprocess.DEVNULL), 20)
        check(code == 0, f"exit code {code}; stderr: {err}")
        check(out == "", f"the confirmation belongs on the screen's page, not on standard output: {out!r}")
        written = open(folder.raw, "rb").read()
        check(len(written) == RAW_SIZE, f"beispiel.bsv has {len(written)} bytes")
        want = raw_file_bytes(expected_buffer(read_bmp24(os.path.join(folder.dir, "beispiel.bmp"))))
        check(written[:37] == want[:37], "beispiel.bsv does not start with the raw file header and the buffer's header")
        check(err == "", f"unexpected standard error: {err}")
        check(written == want, "beispiel.bsv is not the buffer (the picture on magenta, without the text)")
    finally:
        folder.remove()


def reader_waiting(pid):
    """Whether a thread of the process sleeps in poll (the key reader), or this cannot be seen."""
    try:
        channels = [open(f"/proc/{pid}/task/{task}/wchan").read() for task in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return True
    return any("poll" in c for c in channels) or all(c in ("", "0") for c in channels)


def terminal(program, source_dir):
    # (environment, what ends the wait: a key or a signal, exit code, text the terminal shows)
    table = ((program_env(), b"q", 1, NOT_SAVED), (program_env(headless=True), b"q", 0, ""),
             (program_env(headless=True), signal.SIGTERM, -signal.SIGTERM, ""),
             (program_env(headless=True), signal.SIGHUP, -signal.SIGHUP, ""))
    for env, end, code, text in table:
        folder = Folder(program, source_dir)
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        try:
            process = subprocess.Popen([folder.program], cwd=folder.dir, env=env, stdin=slave, stdout=slave,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            poll("the raw file or the message", 20, lambda: os.path.exists(folder.raw) or process.poll() is not None
                 or select.select([master], [], [], 0)[0])
            poll("the terminal in raw mode", 20, lambda: not termios.tcgetattr(slave)[3] & termios.ICANON)
            if not isinstance(end, bytes):
                # Raw mode comes before the key reader's thread; a signal sent while that thread is
                # being born can be lost under ThreadSanitizer, which handles signals itself.
                poll("the key reader waiting", 20, lambda: reader_waiting(process.pid))
            check(process.poll() is None, "the program did not wait for a key")
            if isinstance(end, bytes):
                os.write(master, end)  # one key, no Enter
            else:
                process.send_signal(end)  # the terminal comes back as the signal ends the program
            try:
                got = process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                raise Failure(f"{end!r} did not end the wait")
            check(got == code, f"exit code {got}")
            lflag = termios.tcgetattr(slave)[3]
            check(lflag & termios.ICANON and lflag & termios.ECHO, f"after {end!r} the terminal was left in raw mode")
            check(termios.tcgetattr(slave) == before, f"after {end!r} the terminal's settings differ from before")
            shown = os.read(master, 4096).decode(errors="replace") if select.select([master], [], [], 0)[0] else ""
            check(text in shown and "q" not in shown, f"terminal shows {shown!r}")
        finally:
            os.close(master)
            os.close(slave)
            folder.remove()


OLD_RAW = b"an older file that must stay as it is"
ORDINARY_USER = 65534  # nobody


def damaged_picture(folder):
    open(folder.picture, "wb").write(b"BM\x01")


def picture_as(make):
    def setup(folder):
        os.remove(folder.picture)
        make(folder.picture)
    return setup


def make_socket(path):
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(path)


def output_as(make):
    def setup(folder):
        os.remove(folder.raw)
        make(folder.raw)
    return setup


def full_disk(folder):
    """beispiel.bsv is a link to the old file on a small disk with no room left."""
    disk = os.path.join(folder.dir, "disk")
    os.mkdir(disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode:
        raise NotHere("mounting a small disk needs root")
    folder.cleanups.append(lambda: subprocess.run(["umount", "-l", disk], capture_output=True))
    target = os.path.join(disk, "beispiel.bsv")
    shutil.move(folder.raw, target)
    os.symlink(target, folder.raw)
    try:
        with open(os.path.join(disk, "filler"), "wb", buffering=0) as filler:
            while True:
                filler.write(bytes(4096))
    except OSError:
        pass


def file_size_limit(folder):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


def no_permission(folder):
    """The picture may not be read and the folder takes no new file, even for root."""
    os.remove(folder.raw)
    os.chmod(folder.picture, 0)
    os.chmod(folder.dir, 0o555)
    if os.geteuid() != 0:
        return None

    def become_ordinary_user():
        os.setgroups([])
        os.setgid(ORDINARY_USER)
        os.setuid(ORDINARY_USER)
    return become_ordinary_user


class NotHere(Exception):
    """A case that cannot be set up on this machine."""


# What is done to the folder, what standard error says and about which file, the exit code.
# A setup may return a function for the program's process to run before it starts.
FILE_REASON_CASES = [
    ("picture is a folder", picture_as(os.mkdir), [("cannot load", "is a directory")], 0),
    ("picture is a FIFO with no writer", picture_as(os.mkfifo), [("cannot load", "not a regular file")], 0),
    ("picture is a socket", picture_as(make_socket), [("cannot load", "not a regular file")], 0),
    ("picture is a link to /dev/null", picture_as(lambda p: os.symlink("/dev/null", p)),
     [("cannot load", "not a regular file")], 0),
    ("picture is damaged", damaged_picture, [("cannot load", "truncated BMP header")], 0),
    ("output is a FIFO", output_as(os.mkfifo), [("cannot save", "not a regular file")], 1),
    ("output is a folder", output_as(os.mkdir), [("cannot save", "is a directory")], 1),
    ("output is on a full disk", full_disk, [("cannot save", "no space left on device")], 1),
    ("output beyond the file-size limit", file_size_limit, [("cannot save", "file too large")], 1),
    ("no permission", no_permission,
     [("cannot load", "permission denied"), ("cannot save", "permission denied")], 1),
]


def file_reasons(program, source_dir):
    skipped = []
    for what, setup, lines, want_code in FILE_REASON_CASES:
        folder = Folder(program, source_dir)
        try:
            os.chmod(folder.dir, 0o755)
            open(folder.raw, "wb").write(OLD_RAW)
            try:
                before = setup(folder)
            except NotHere as reason:
                skipped.append(f"{what} ({reason})")
                continue
            process = subprocess.Popen([folder.program], cwd=folder.dir, env=program_env(headless=True),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       preexec_fn=before)
            code, out, err = finish(process, 20)
            names = {"cannot load": "beispiel.bmp", "cannot save": "beispiel.bsv"}
            want = [f"bildpuffer: {verb} {folder.dir}/{names[verb]}: {words}" for verb, words in lines]
            check(err.splitlines() == want, f"{what}: standard error {err!r}, expected {want!r}")
            check(code == want_code, f"{what}: exit code {code}")
            if want_code == 1:
                if os.path.isfile(folder.raw):
                    check(open(folder.raw, "rb").read() == OLD_RAW, f"{what}: the old beispiel.bsv was changed")
                left = [n for root in (folder.dir, os.path.join(folder.dir, "disk")) if os.path.isdir(root)
                        for n in os.listdir(root) if n.startswith(".")]
                check(not left, f"{what}: a temporary file is left: {left}")
        finally:
            os.chmod(folder.dir, 0o755)
            folder.remove()
    if skipped:
        print(f"not set up here: {', '.join(skipped)}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    case, program, source_dir = sys.argv[1:]
    cases = {
        "window_shows_picture_and_text": lambda: window_case(program, source_dir, press_key),
        "window_close_request": lambda: window_case(program, source_dir, close_request),
        "window_without_picture": lambda: window_case(program, source_dir, press_key, picture=False),
        "no_display": lambda: no_display(program, source_dir),
        "headless": lambda: headless(program, source_dir),
        "terminal": lambda: terminal(program, source_dir),
        "file_reasons": lambda: file_reasons(program, source_dir),
    }
    try:
        cases[case]()
    except Failure as f:
        print(f"FAILED: {f}")
        sys.exit(1)
    print("passed")


if __name__ == "__main__":
    main()
