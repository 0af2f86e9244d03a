"""The user's keyboard in the tests: keys pressed on the display server's own keyboard device
("Xvfb keyboard") with XTestFakeDeviceKeyEvent, as a person's keys come from their keyboard, while
the program's paste and every other program's synthetic keys come from the XTest device. So the
server switches the core keyboard's source device between the two, as on a desktop.

Key names are xdotool's: keysym names joined by "+" ("ctrl+shift+space", "Control_R", "Escape"),
with its short names for the left modifiers (ctrl, shift, alt, super, meta)."""

import ctypes
import ctypes.util

DEVICE_NAME = b"Xvfb keyboard"
ALIASES = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L",
           "super": "Super_L", "meta": "Meta_L"}


class _DeviceInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("type", ctypes.c_ulong), ("name", ctypes.c_char_p),
                ("num_classes", ctypes.c_int), ("use", ctypes.c_int), ("inputclassinfo", ctypes.c_void_p)]


class _Device(ctypes.Structure):
    _fields_ = [("device_id", ctypes.c_ulong), ("num_classes", ctypes.c_int), ("classes", ctypes.c_void_p)]


def _libraries():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xi = ctypes.CDLL(ctypes.util.find_library("Xi") or "libXi.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                ctypes.c_ulong]
    x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xi.XListInputDevices.restype = ctypes.POINTER(_DeviceInfo)
    xi.XListInputDevices.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
    xi.XFreeDeviceList.argtypes = [ctypes.POINTER(_DeviceInfo)]
    xi.XOpenDevice.restype = ctypes.POINTER(_Device)
    xi.XOpenDevice.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xi.XCloseDevice.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Device)]
    xtst.XTestFakeDeviceKeyEvent.restype = ctypes.c_int
    xtst.XTestFakeDeviceKeyEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Device), ctypes.c_uint, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.c_ulong]
    return x, xi, xtst


class Keyboard:
    """The display's own keyboard device, held open on a connection of its own."""

    def __init__(self, display):
        self.x, self.xi, self.xtst = _libraries()
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.device = None
        self.held = {}  # the key code each name went down on, while it is down
        try:
            self.device = self._open_device()
        finally:
            if not self.device:
                self.close()

    def _open_device(self):
        count = ctypes.c_int()
        devices = self.xi.XListInputDevices(self.display, ctypes.byref(count))
        try:
            ids = [devices[i].id for i in range(count.value) if devices[i].name == DEVICE_NAME]
        finally:
            if devices:
                self.xi.XFreeDeviceList(devices)
        if not ids:
            raise RuntimeError(f"the display has no device named {DEVICE_NAME.decode()!r}")
        device = self.xi.XOpenDevice(self.display, ids[0])
        if not device:
            raise RuntimeError(f"cannot open {DEVICE_NAME.decode()!r}")
        return device

    def close(self):
        if self.display:
            if self.device:
                self.xi.XCloseDevice(self.display, self.device)
                self.device = None
            self.x.XCloseDisplay(self.display)
            self.display = None

    def keycode(self, name):
        """The key that types `name` on the layout the server has now, found on its first level
        where it is there (so no Shift is needed), read fresh: a test may have changed the layout."""
        keysym = self.x.XStringToKeysym(ALIASES.get(name, name).encode())
        if not keysym:
            raise ValueError(f"no keysym named {name!r}")
        low, high = ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(self.display, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        table = self.x.XGetKeyboardMapping(self.display, low.value, count, ctypes.byref(per))
        try:
            codes = [(column, low.value + i) for i in range(count) for column in range(per.value)
                     if table[i * per.value + column] == keysym]
        finally:
            self.x.XFree(table)
        if not codes:
            raise ValueError(f"no key types {name!r} on the current layout")
        return min(codes)[1]

    def _send(self, code, press):
        self.xtst.XTestFakeDeviceKeyEvent(self.display, self.device, code, 1 if press else 0, None, 0, 0)
        # The server has handled the event, and sent it to whoever it goes to, once it answers.
        self.x.XSync(self.display, 0)

    def keydown(self, *combos):
        """Presses each combo's keys in order and keeps them down."""
        for combo in combos:
            for part in combo.split("+"):
                if part:
                    code = self.held.setdefault(part, self.keycode(part))
                    self._send(code, True)

    def keyup(self, *combos):
        """Lets go of each combo's keys, the last pressed first: the keys a finger holds, whatever a
        layout switch since has moved their names to."""
        for combo in combos:
            for part in reversed([part for part in combo.split("+") if part]):
                code = self.held.pop(part, None)
                self._send(self.keycode(part) if code is None else code, False)

    def can_grab_keyboard(self):
        """Whether another program could take the whole keyboard now (a menu, a game): no other
        client's grab and no frozen keyboard stands in the way."""
        grabbed = self.x.XGrabKeyboard(self.display, self.x.XDefaultRootWindow(self.display), 0, 1, 1, 0)
        if grabbed == 0:
            self.x.XUngrabKeyboard(self.display, 0)
        self.x.XSync(self.display, 0)
        return grabbed == 0

    def key(self, *combos):
        """Taps each combo: its keys pressed in order, then let go of, the last first."""
        for combo in combos:
            self.keydown(combo)
            self.keyup(combo)
