"""End-to-end harness: the real vumo_voice under Xvfb with a window manager, a D-Bus session with
the accessibility bus, optionally a PulseAudio server with a virtual microphone and the local cloud
stand-in. Pages are driven through the program's test control socket, which runs scripts in the
real web engine; commands go through the real bridge.

    with Session(pulse=True) as s:
        s.invoke("main", "list_input_devices")
"""

import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from keyboard import Keyboard

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build"))
APP = os.path.join(BUILD_DIR, "vumo_voice")
DEVCLOUD = os.path.join(BUILD_DIR, "vumo_devcloud")
# The program's log line for the main window's report of its recording state to the overlay, which
# follows its report to the tray.
STATE_REPORT = "Recording overlay visibility request"


class CommandError(Exception):
    """A command rejected with its error text."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class ScriptError(Exception):
    """A script failed in the page (syntax error, exception)."""


def start_xvfb(spawn):
    """Starts Xvfb on a display number of its own and returns the number. Xvfb's own choice
    (-displayfd) skips only the numbers whose sockets it can see and takes no lock file, and a
    session in a network namespace of its own sees no other session's sockets: every run picked :0,
    and side by side they shared the keymap the server compiles at start ("server-0.xkm"), which now
    and then killed one of them. A server started on a given number takes the number's lock file,
    which every namespace sees, and exits when another holds it; then another number is tried."""
    numbers = list(range(100, 1000))
    random.shuffle(numbers)
    for number in numbers:
        lock = f"/tmp/.X{number}-lock"
        if os.path.exists(lock):
            continue
        # -noreset: a desktop's server keeps what its clients put on the root window when they
        # leave, the accessibility bus's address among it.
        server = spawn(["Xvfb", f":{number}", "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-noreset",
                        "+extension", "XInputExtension", "+extension", "XTEST"])

        def holder():
            try:
                with open(lock) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                return None
        wait_until(lambda: server.poll() is not None or holder() == server.pid, 20, 0.01,
                   message=f"Xvfb to take display :{number}")
        if server.poll() is None:
            return number
    raise RuntimeError("Xvfb did not start")


def as_the_user(args):
    """The command run as the user who started the tests. A user who is not root runs them as root of
    a user namespace of its own that maps that one user and no group but its own; a program that,
    as root, insists on giving what it makes to another group (xterm its terminal to "tty") fails
    there, and runs as that user again in a namespace nested inside."""
    try:
        with open("/proc/self/uid_map") as f:
            uid_map = f.read().split()
        with open("/proc/self/gid_map") as f:
            gid_map = f.read().split()
    except OSError:
        return list(args)
    if os.getuid() != 0 or len(uid_map) != 3 or uid_map[0] != "0" or uid_map[1] == "0" or len(gid_map) != 3:
        return list(args)
    return ["unshare", "--user", f"--map-user={uid_map[1]}", f"--map-group={gid_map[1]}", *args]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def toolkit_warnings(log):
    """The lines a toolkit library printed to the terminal: GLib's criticals and warnings
    ("(vumo_voice:123): Gdk-CRITICAL **: ...", "Gtk-WARNING **: ...")."""
    return [line for line in log.splitlines() if re.search(r"-(CRITICAL|WARNING) \*\*", line)]


def wait_until(predicate, timeout=10.0, interval=0.05, message="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except Exception as e:  # noqa: BLE001 - retried until the deadline
            last = e
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {message} (last: {last!r})")


_generated_locales = {}


def locale_env(name="zh_TW.UTF-8", language="zh_TW"):
    """The environment of a desktop in that language: the locale generated for the test (into a
    folder named by LOCPATH) when the machine lacks it."""
    env = {"LANG": name, "LANGUAGE": language, "LC_ALL": ""}
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if name.lower().replace("utf-8", "utf8") in installed:
        return env
    if name not in _generated_locales:
        folder = tempfile.mkdtemp(prefix="vumo-locales-")
        source, charmap = name.split(".")
        subprocess.run(["localedef", "-i", source, "-f", charmap, os.path.join(folder, name)], check=True,
                       capture_output=True)
        _generated_locales[name] = folder
    env["LOCPATH"] = _generated_locales[name]
    return env


# ---- the screen ----

def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                         capture_output=True, text=True, check=True).stdout.strip()
    # srgb(28,28,30) or srgba(...)
    inner = out[out.index("(") + 1:out.index(")")]
    return tuple(int(float(v)) for v in inner.split(",")[:3])


def near(colour, target, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


PAINT_PROBE = """
let probe = document.getElementById('paint-probe');
if (!probe) {
  probe = document.createElement('div');
  probe.id = 'paint-probe';
  probe.style.cssText = 'position:fixed;left:0;top:0;width:24px;height:24px;z-index:2147483647;pointer-events:none';
  document.body.appendChild(probe);
}
probe.style.background = %s;
return true"""


def wait_page_drawn(s, label, origin, colour, timeout=20):
    """Lays a square of `colour` over the top-left corner of the page of window `label` and waits
    until the screen shows it there (`origin` gives the window's client area on the screen): then
    the screen holds what the page drew before it too. Fails with what the screen showed instead,
    and keeps that screenshot."""
    s.eval(label, PAINT_PROBE % json.dumps("rgb(%d, %d, %d)" % colour))
    shot = os.path.join(s.home, "painted.png")
    seen = []

    def shown():
        x, y = origin()
        seen[:] = [pixel(s.screenshot(shot), x + 12, y + 12)]
        return seen[0] == colour
    try:
        wait_until(shown, timeout, 0.2, message=f"rgb{colour} drawn")
    except TimeoutError:
        kept = os.path.join(tempfile.mkdtemp(prefix="vumo-not-drawn-"), "screen.png")
        shutil.copy(shot, kept)
        raise AssertionError(f"the page of {label} shows rgb{colour} at its corner, the screen {seen} ({kept})") from None


# ---- the main window's page as a user meets it ----

def present(s, selector):
    return s.eval("main", "return !!document.querySelector(%s)" % json.dumps(selector))


def focus_main(s):
    s.activate("^VUMO Razuv$")


def type_into(s, selector, text):
    """Focuses the input in the page, then types with real key events and presses Enter."""
    focus_main(s)
    s.eval("main", "const el = document.querySelector(%s); el.focus(); el.select(); return true" % json.dumps(selector))
    s.xdotool("type", "--delay", "15", text)
    s.key("Return")


def choose_ui_language(s, locale):
    """Picks the interface language in the open settings view, as the select reports a choice."""
    s.eval("main", """
        const select = document.querySelector('[data-setting=ui-language] select');
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
        setter.call(select, %s);
        select.dispatchEvent(new Event('change', {bubbles: true}));
        return true;""" % json.dumps(locale))


RESET_NOTICE = "Your settings could not be read and were reset to the defaults."


def page_message(s):
    """The main window's message line, or None when it shows none."""
    return s.eval("main", "const el = document.querySelector('[data-page-message]'); return el ? el.textContent : null")


def local_storage_on_disk(s, key):
    """A key as the web engine's local storage file holds it (written shortly after the page's write).
    The file and its write-ahead log are read from a copy: a reader holding a lock on the live file
    while the engine creates it makes the engine's first write fail."""
    folder = os.path.join(s.data_dir, "webkit", "localstorage")
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if not name.endswith(".localstorage"):
            continue
        with tempfile.TemporaryDirectory() as copy:
            for suffix in ("", "-wal", "-shm"):
                try:
                    shutil.copyfile(os.path.join(folder, name + suffix), os.path.join(copy, name + suffix))
                except FileNotFoundError:
                    pass
            db = sqlite3.connect(os.path.join(copy, name))
            try:
                row = db.execute("SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
            except sqlite3.DatabaseError:
                continue
            finally:
                db.close()
        if row:
            return row[0].decode("utf-16-le") if isinstance(row[0], bytes) else row[0]
    return None


def damage_web_storage(s):
    """Overwrites the start of every file of the web engine's local storage, as a damaged disk
    would; the program must not be running."""
    folder = os.path.join(s.data_dir, "webkit", "localstorage")
    names = os.listdir(folder)
    assert any(name.endswith(".localstorage") for name in names), names
    for name in names:
        with open(os.path.join(folder, name), "r+b") as f:
            f.write(b"\xde\xad" * 512)


def stand_in(s, path, method="GET", body=None):
    """The session's cloud stand-in answering one request (its JSON, or None for an empty body)."""
    request = urllib.request.Request(f"http://127.0.0.1:{s.api_port}{path}", method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        text = answer.read().decode()
        return json.loads(text) if text else None


def sign_in(s, email):
    """Signs in through the page's form, typing the address and the code the stand-in sent."""
    wait_until(lambda: present(s, "input[name=email]"), 20, message="the sign-in form")
    type_into(s, "input[name=email]", email)
    wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
    code = stand_in(s, "/__test/otp?email=" + urllib.parse.quote(email))["code"]
    type_into(s, "input[name=code]", code)
    wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 15, message="the signed-in view")


def process_state(pid):
    """The kernel's one-letter state of the process ("S", "T" when stopped), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


class TerminalJob:
    """The program as the foreground job of an interactive shell on a terminal of its own, as a user
    starts it from a terminal (`make run`): Ctrl+Z typed there stops it, `fg` takes it on. It stands
    in for the program's Popen (pid, poll, wait, returncode); the shell tells the exit status."""

    STATUS = re.compile(rb"vumo-status:(\d+)")

    def __init__(self, args, env, log_path):
        import pty
        import shlex
        import threading
        self.master, terminal = pty.openpty()
        env = dict(env, PROMPT_COMMAND='echo "vumo-status:$?"', PS1="$ ")
        self.shell = subprocess.Popen(["setsid", "--ctty", "bash", "--norc", "--noprofile", "-i"], stdin=terminal,
                                      stdout=terminal, stderr=terminal, env=env)
        os.close(terminal)
        self.output = b""
        self.returncode = None
        self.args = args
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        wait_until(lambda: self.statuses(), 20, 0.02, message="the shell's first prompt")
        self.type(" ".join(shlex.quote(a) for a in args) + f" >>{shlex.quote(log_path)} 2>&1\n")
        self.pid = wait_until(self._job, 20, 0.02, message="the program started in its terminal")

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self._lock:
                self.output += chunk

    def _job(self):
        children = subprocess.run(["pgrep", "-P", str(self.shell.pid)], capture_output=True, text=True).stdout.split()
        return int(children[0]) if children else None

    def statuses(self):
        with self._lock:
            return [int(m) for m in self.STATUS.findall(self.output)]

    def type(self, text):
        """Types into the terminal, as the user at its keyboard would."""
        self._typed = len(self.statuses())
        os.write(self.master, text.encode())

    def stop(self):
        """Ctrl+Z; returns once the program is stopped."""
        self.type("\x1a")
        wait_until(lambda: process_state(self.pid) == "T", 20, 0.01, message="the program stopped by Ctrl+Z")

    def fg(self):
        """`fg`; returns once the program runs again."""
        self.type("fg\n")
        wait_until(lambda: process_state(self.pid) not in ("T", None), 20, 0.01, message="the program going on")

    def poll(self):
        if self.returncode is None and process_state(self.pid) in (None, "Z"):
            # The shell prints the status with its next prompt; -1 when the shell is gone too.
            try:
                self.returncode = wait_until(lambda: self.statuses()[self._typed:] or None, 10, 0.02,
                                             message="the shell's exit status")[-1]
            except TimeoutError:
                self.returncode = -1
        return self.returncode

    def wait(self, timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while self.poll() is None:
            if deadline is not None and time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(self.args, timeout)
            time.sleep(0.02)
        return self.returncode

    def close(self):
        if self.shell.poll() is None:
            self.shell.kill()
            self.shell.wait()
        try:
            os.close(self.master)
        except OSError:
            pass
        self._reader.join(5)


class Session:
    def __init__(self, pulse=None, devcloud=False, devcloud_args=(), env=None, app=True, home=None,
                 compositor=False, app_path=None, onboarding="completed", terminal=False):
        # The microphone counts as granted only while an audio server answers, and the onboarding
        # gate shows the wizard while a permission is missing: sessions get one unless told not to.
        self.want_pulse = True if pulse is None else pulse
        # "completed": the onboarding flags are written before the program first starts, so it
        # opens on the main window; "fresh": a new user's profile, which opens on the wizard.
        self.onboarding = onboarding
        self.want_devcloud = devcloud
        self.devcloud_args = list(devcloud_args)
        self.want_app = app
        self.want_compositor = compositor
        self.in_terminal = terminal  # the program as a terminal's job (TerminalJob), not a process of its own
        self.app_path = app_path or APP  # a test may run an installed copy of the program
        self.extra_env = dict(env or {})
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="vumo-e2e-")
        self.procs = []
        self.app_proc = None
        self.sock = None
        self.reader = None
        self.next_id = 0
        self._keyboard = None
        self.log_path = os.path.join(self.home, "app.log")

    # ---- lifecycle ----
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        # A failed test shows what the program logged last: the run's folder is gone afterwards.
        if exc_type is not None and not issubclass(exc_type, unittest.SkipTest):
            lines = self.app_log().splitlines()
            if lines:
                sys.stderr.write("---- the program's last log lines ----\n" + "\n".join(lines[-40:]) + "\n")
        self.stop()

    @property
    def data_dir(self):
        return os.path.join(self.home, ".local", "share", "com.vumo.voice")

    def _spawn(self, args, env=None, **kw):
        with open(os.path.join(self.home, os.path.basename(args[0]) + ".log"), "ab") as log:
            p = subprocess.Popen(args, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def start(self):
        env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"):
            env.pop(key, None)
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        env.update(self.extra_env)
        self.env = env

        self.display = start_xvfb(self._spawn)
        env["DISPLAY"] = f":{self.display}"
        wait_until(lambda: self.run(["xprop", "-root", "-len", "0", "RESOURCE_MANAGER"], timeout=5).returncode == 0,
                   20, 0.02, message="the display server to answer")

        dbus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                              env=env, capture_output=True, text=True, check=True)
        lines = dbus.stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        self.dbus_pid = int(lines[1])
        if os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
            # Qt 5 programs find the bus through the address the launcher puts on the root window;
            # without it they find it only through the switch, a way on which they often come up
            # with none of their widgets on the bus.
            wait_until(lambda: "unix:" in self._xprop_root("AT_SPI_BUS"), 20, 0.02,
                       message="the accessibility bus's address on the root window")
            # A user who went through the onboarding has the desktop's accessibility switch on; a
            # new user's desktop has it off.
            if self.onboarding == "completed":
                self.set_accessibility_switch(True)

        # The window manager has taken the screen once it names itself on the root window; a window
        # mapped before that could be missed. Started while the display server still sets itself up,
        # it can fail to connect and exit: it is started again then.
        def window_manager():
            if self.window_manager is None or self.window_manager.poll() is not None:
                self.window_manager = self._spawn(["openbox", "--sm-disable"])
            return "window id #" in self._xprop_root("_NET_SUPPORTING_WM_CHECK")
        self.window_manager = None
        wait_until(window_manager, 20, 0.02, message="the window manager")
        if self.want_compositor and shutil.which("xcompmgr"):
            self._spawn(["xcompmgr"])

        if self.want_pulse:
            self.start_pulse()
        if self.want_devcloud:
            self.start_devcloud()
        if self.want_app:
            self.start_app()

    def start_pulse(self):
        """The session's sound server with its speaker and virtual microphone; again after
        stop_pulse, as a desktop's sound server comes back after a crash or a resume."""
        env = self.env
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1", "--disallow-exit",
                        "--use-pid-file=yes", "--system=false",
                        "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=vsink sink_properties=device.description=Virtual_Speaker"],
                       env=env, check=True, capture_output=True)
        wait_until(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 10,
                   message="pulseaudio")
        subprocess.run(["pactl", "load-module", "module-virtual-source", "source_name=vmic", "master=vsink.monitor",
                        "source_properties=device.description=Virtual_Microphone"],
                       env=env, check=True, capture_output=True)
        subprocess.run(["pactl", "set-default-source", "vmic"], env=env, check=True, capture_output=True)
        # A source runs at the lowest latency any of its readers asks for, else with seconds of
        # buffering; one low-latency reader for the whole session keeps the speaker, its monitor and
        # the microphone at desktop latency, so a recording's first audio arrives at once.
        self._spawn(["parec", "-d", "vmic", "--latency-msec=10", "--raw", "/dev/null"])
        self.pulse = True

    def stop_pulse(self):
        """Ends the sound server and returns once it is gone; its clients lose their connections."""
        subprocess.run(["pulseaudio", "--kill"], env=self.env, capture_output=True)
        # `pulseaudio --check` asks the pid file, so unlike a client it never starts a server itself.
        gone = lambda: subprocess.run(["pulseaudio", "--check"], env=self.env, capture_output=True).returncode != 0
        wait_until(gone, 10, message="the sound server gone")
        self.pulse = False

    def start_devcloud(self, extra_args=()):
        # The web UI is built with the development defaults, so the stand-in takes those ports.
        self.api_port = 13388
        self.relay_port = 13399
        self.devcloud_state = os.path.join(self.home, "devcloud.db")
        args = [DEVCLOUD, "--api-port", str(self.api_port), "--relay-port", str(self.relay_port),
                "--state", self.devcloud_state, "--test-endpoints", "--seed"] + self.devcloud_args + list(extra_args)
        # Ready once it says where it listens; a port another program holds ends it instead, and
        # whatever answers on that port then is not this session's stand-in.
        log = os.path.join(self.home, os.path.basename(DEVCLOUD) + ".log")
        start = os.path.getsize(log) if os.path.exists(log) else 0
        self.devcloud_proc = self._spawn(args)

        def said():
            with open(log, "rb") as f:
                f.seek(start)
                return f.read().decode("utf-8", "replace")
        wait_until(lambda: "REST API on " in said() or self.devcloud_proc.poll() is not None, 20, 0.02,
                   message="the stand-in listening")
        if self.devcloud_proc.poll() is not None:
            raise RuntimeError(f"the stand-in could not start (is another session or `make run` on ports "
                               f"{self.api_port} and {self.relay_port}?): {said().strip()[-1000:]}")

    ONBOARDING_FLAGS = {"onboarding-store.json": "permissions-onboarding-completed",
                        "onboarding-wizard-store.json": "wizard-onboarding-completed"}

    def _prepare_onboarding(self):
        if self.onboarding != "completed":
            return
        os.makedirs(self.data_dir, exist_ok=True)
        for name, key in self.ONBOARDING_FLAGS.items():
            path = os.path.join(self.data_dir, name)
            if not os.path.exists(path):
                with open(path, "w") as f:
                    json.dump({key: True}, f)

    def start_app(self):
        self._prepare_onboarding()
        self.control_path = os.path.join(self.home, "control.sock")
        if os.path.exists(self.control_path):
            os.unlink(self.control_path)
        env = dict(self.env)
        env["VUMO_TEST_CONTROL_SOCKET"] = self.control_path
        self.app_started_at = time.time()
        reports_before = self.app_log().count(STATE_REPORT)
        if self.in_terminal:
            self.app_proc = TerminalJob([self.app_path], env, self.log_path)
        else:
            with open(self.log_path, "ab") as log:
                self.app_proc = subprocess.Popen([self.app_path], env=env, stdout=log, stderr=subprocess.STDOUT,
                                                 start_new_session=True)
        wait_until(lambda: os.path.exists(self.control_path) or self.app_proc.poll() is not None, 60,
                   message="control socket")
        if self.app_proc.poll() is not None:
            raise RuntimeError(f"vumo_voice exited with {self.app_proc.returncode}: {self.app_log()[-2000:]}")
        self._connect()
        wait_until(lambda: self.eval("main", "return !!window.__VUMO_IPC__ && document.readyState === 'complete'"),
                   60, 0.1, message="main page")
        # The page's first view comes once it has its data: the onboarding wizard, the main window
        # (the sign-in form or the signed-in view), or the full-window update screen of a build the
        # version policy blocks. The main window's recording controller reports its idle state
        # (tray idle, overlay hidden) as it mounts; tests start once the program has it, so it
        # cannot undo their steps. The wizard and the update screen have no such report.
        try:
            view = wait_until(lambda: self.eval("main", "const at = (q) => !!document.querySelector(q);"
                                                        "return at('[data-testid=onboarding-wizard]') ? 'wizard'"
                                                        " : at('form, [data-testid=signed-in-view]') ? 'main'"
                                                        " : at('.update-gate') ? 'update screen' : null"),
                              90, 0.1, message="the main window's first view (wizard, sign-in, signed-in view or "
                                               "update screen)")
            if view == "main":
                wait_until(lambda: self.app_log().count(STATE_REPORT) > reports_before, 60, 0.05,
                           message="the main window's report of its recording state")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the program's log ends with:\n{self.app_log()[-3000:]}") from None

    def stop_app(self, sig=signal.SIGTERM, timeout=10):
        if self.sock:
            try:
                self.sock.close()
            except OSError:
                pass
            self.sock = None
        if self.app_proc and self.app_proc.poll() is None:
            # The program itself first, so it quits as a user would and its web processes end after it.
            try:
                os.kill(self.app_proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.app_proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.app_proc.pid, signal.SIGKILL)
                self.app_proc.wait()
        if self.app_proc:
            time.sleep(0.2)
            try:
                os.killpg(self.app_proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        code = self.app_proc.returncode if self.app_proc else None
        if isinstance(self.app_proc, TerminalJob):
            self.app_proc.close()
        self.app_proc = None
        return code

    def restart_app(self):
        self.stop_app()
        self.start_app()

    def stop(self):
        self.stop_app()
        if self._keyboard:
            self._keyboard.close()
            self._keyboard = None
        if getattr(self, "pulse", False):
            subprocess.run(["pulseaudio", "--kill"], env=self.env, capture_output=True)
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
        if getattr(self, "dbus_pid", None):
            try:
                os.kill(self.dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if self.own_home and not os.environ.get("VUMO_E2E_KEEP"):
            shutil.rmtree(self.home, ignore_errors=True)

    def app_log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # ---- control socket ----
    def _connect(self):
        # The socket's file appears at bind, a moment before the program listens on it.
        def connected():
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self.control_path)
                return sock
            except ConnectionRefusedError:
                sock.close()
                if self.app_proc is not None and self.app_proc.poll() is not None:
                    raise RuntimeError(f"vumo_voice exited with {self.app_proc.returncode}")
                return None
        self.sock = wait_until(connected, 30, 0.02, message="the control socket listening")
        self.reader = self.sock.makefile("rb")

    def request(self, op, timeout=30, **fields):
        if self.sock is None:
            self._connect()
        self.next_id += 1
        msg = dict(fields, id=self.next_id, op=op)
        self.sock.settimeout(timeout)
        self.sock.sendall((json.dumps(msg) + "\n").encode())
        while True:
            line = self.reader.readline()
            if not line:
                raise ConnectionError("the application closed the control socket")
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                return answer

    def eval(self, label, body, timeout=30):
        answer = self.request("eval", timeout=timeout, label=label, script=body)
        if not answer.get("ok"):
            raise ScriptError(answer.get("error"))
        return answer.get("value")

    def invoke(self, label, cmd, args=None, timeout=30):
        body = ("try { return {ok: true, value: await window.__VUMO_IPC__.invoke(%s, %s)}; }"
                " catch (e) { return {ok: false, error: typeof e === 'string' ? e : String(e && e.message || e),"
                " type: typeof e}; }") % (json.dumps(cmd), json.dumps(args if args is not None else {}))
        answer = self.eval(label, body, timeout)
        if not answer["ok"]:
            err = CommandError(answer["error"])
            err.type = answer.get("type")
            raise err
        return answer.get("value")

    def windows(self):
        return {w["label"]: w["visible"] for w in self.request("windows")["value"]}

    def record_events(self, label, names):
        self.eval(label, "window.__vumoTestEvents = window.__vumoTestEvents || {};"
                         "for (const name of %s) {"
                         "  if (window.__vumoTestEvents[name]) continue;"
                         "  window.__vumoTestEvents[name] = [];"
                         "  await window.__VUMO_IPC__.listen(name, (e) => window.__vumoTestEvents[name].push("
                         "    {payload: e.payload, at: performance.now()}));"
                         "}" % json.dumps(list(names)))

    def events(self, label, name):
        return self.eval(label, "return (window.__vumoTestEvents || {})[%s] || [];" % json.dumps(name))

    def wait_events(self, label, name, count=1, timeout=10):
        return wait_until(lambda: (lambda e: e if len(e) >= count else None)(self.events(label, name)), timeout,
                          0.05, message=f"{count} {name} event(s)")

    # ---- desktop helpers ----
    def set_accessibility_switch(self, on):
        """The desktop's accessibility switch, as the accessibility bus holds it."""
        self.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                  f"variant:boolean:{'true' if on else 'false'}"], check=True, timeout=10)

    def run(self, args, **kw):
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        return subprocess.run(args, env=self.env, **kw)

    def xdotool(self, *args):
        """For text typed into a field, the pointer and windows; the user's keys go through key()."""
        return self.run(["xdotool", *args], check=True)

    # ---- the user's keyboard ----
    @property
    def keyboard(self):
        """The display's own keyboard device (see keyboard.py): every key of the user's comes from
        it, and only the program's paste and other programs' keys from the XTest device."""
        if self._keyboard is None:
            self._keyboard = Keyboard(self.env["DISPLAY"])
        return self._keyboard

    def key(self, *combos):
        """Taps each combo ("ctrl+shift+space", "Escape") on the user's keyboard; the server has
        sent every event on when this returns."""
        self.keyboard.key(*combos)

    def keydown(self, *combos):
        self.keyboard.keydown(*combos)

    def keyup(self, *combos):
        self.keyboard.keyup(*combos)

    def _xprop_root(self, prop):
        return self.run(["xprop", "-root", prop], timeout=5).stdout

    def window_ready(self, wid):
        """The window is mapped, viewable and managed by the window manager (in its client list)."""
        info = self.run(["xwininfo", "-id", str(wid)], timeout=5).stdout
        if "Map State: IsViewable" not in info:
            return False
        clients = self._xprop_root("_NET_CLIENT_LIST").split("#", 1)[-1]
        return int(wid) in {int(w.strip(), 16) for w in clients.split(",") if w.strip().startswith("0x")}

    def window_active(self, wid):
        """The window manager reports the window active and the keyboard focus is on it."""
        active = self._xprop_root("_NET_ACTIVE_WINDOW").split("#", 1)[-1].strip().split(",")[0]
        if not active.startswith("0x") or int(active, 16) != int(wid):
            return False
        focus = self.run(["xdotool", "getwindowfocus"], timeout=5).stdout.strip()
        return focus.isdigit() and int(focus) == int(wid)

    def activate_window(self, wid, timeout=20):
        """Raises and focuses one window: waits until the window manager has it, then asks for the
        activation and waits for the active-window property and the focus to arrive; a request the
        window manager dropped (it was still taking the window in) is repeated."""
        wid = str(wid)
        try:
            wait_until(lambda: self.window_ready(wid), timeout, 0.05, message=f"window {wid} managed and viewable")
        except TimeoutError as error:
            state = self.run(["xwininfo", "-id", wid], timeout=5).stdout.strip().splitlines()
            raise TimeoutError(f"{error}; the window: {[line.strip() for line in state if 'Map State' in line]}, "
                               f"client list: {self._xprop_root('_NET_CLIENT_LIST').strip()}, "
                               f"window manager: {self._xprop_root('_NET_SUPPORTING_WM_CHECK').strip()}") from None

        def attempt():
            if self.window_active(wid):
                return True
            self.run(["xdotool", "windowactivate", wid], timeout=5)
            try:
                return wait_until(lambda: self.window_active(wid) or
                                  (self.run(["xdotool", "windowfocus", wid], timeout=5) and False), 2, 0.1,
                                  message="active window")
            except TimeoutError:
                return False
        wait_until(attempt, timeout, 0.1, message=f"activation of window {wid}")
        return wid

    def find_window(self, name_pattern, timeout=20):
        """The newest visible window whose title matches."""
        def found():
            ids = self.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern], timeout=5).stdout.split()
            return ids[-1] if ids else None
        return wait_until(found, timeout, 0.1, message=f"a window named {name_pattern}")

    def activate(self, name_pattern, timeout=20):
        """Raises and focuses the visible window whose title matches."""
        return self.activate_window(self.find_window(name_pattern, timeout), timeout)

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=True)
        return path


class E2ETestCase(unittest.TestCase):
    """Skips when the program or the display server is missing, so unit runs stay usable."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(APP):
            raise unittest.SkipTest(f"{APP} is not built")
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
