# SPDX-License-Identifier: MIT
"""A minimal X11 client over ctypes (Python's standard library only) for the benchmarks.

It tells precisely when a process's top-level window becomes viewable, by waiting for MapNotify
events instead of polling, and sends key strokes through the XTEST extension (as xdotool does) with
the send time taken right before the request is flushed to the server.
"""
import ctypes
import ctypes.util
import select
import time

UNMAP_NOTIFY = 18
MAP_NOTIFY = 19
CREATE_NOTIFY = 16
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
IS_VIEWABLE = 2
ANY_PROPERTY_TYPE = 0


class _XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong)]


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", _XAnyEvent), ("map", _XMapEvent),
                ("create", _XCreateWindowEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _load(name, soname):
    return ctypes.CDLL(ctypes.util.find_library(name) or soname)


class XClient:
    def __init__(self, display_name):
        self.x = _load("X11", "libX11.so.6")
        self.xtst = _load("Xtst", "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

        # Windows come and go while they are inspected: ignore BadWindow instead of exiting.
        self._error_handler = _ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._error_handler)
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)
        self.net_wm_pid = x.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.wm_check = x.XInternAtom(self.dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        x.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        x.XSync(self.dpy, 0)
        self.unmaps = 0  # UnmapNotify events read so far

    # --- properties and the window tree ---
    def _property_cardinal(self, window, atom):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        nitems, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.x.XGetWindowProperty(self.dpy, window, atom, 0, 1, 0, ANY_PROPERTY_TYPE,
                                           ctypes.byref(actual_type), ctypes.byref(actual_format),
                                           ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if nitems.value < 1 or actual_format.value != 32:
                return None
            return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            self.x.XFree(data)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return []
        try:
            return [children[i] for i in range(count.value)]
        finally:
            if children:
                self.x.XFree(children)

    def _attributes(self, window):
        attributes = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return None
        return attributes

    def window_manager_running(self):
        return self._property_cardinal(self.root, self.wm_check) is not None

    def viewable_windows_with_pid(self):
        """(window, pid) of every viewable, managed window up to three levels below the root."""
        found = []

        def walk(window, depth):
            for child in self._children(window):
                attributes = self._attributes(child)
                if attributes is None or attributes.map_state != IS_VIEWABLE:
                    continue
                pid = self._property_cardinal(child, self.net_wm_pid)
                if pid is not None and not attributes.override_redirect:
                    found.append((child, pid))
                if depth < 3:
                    walk(child, depth + 1)

        walk(self.root, 1)
        return found

    # --- waiting for a window ---
    def drain(self):
        """Reads the queued events; returns the time of the first MapNotify among them, or None."""
        first_map = None
        event = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == CREATE_NOTIFY and event.create.parent == self.root:
                # A window manager's frame: also hear about the client being mapped inside it.
                self.x.XSelectInput(self.dpy, event.create.window, SUBSTRUCTURE_NOTIFY_MASK)
            elif event.type == MAP_NOTIFY and first_map is None:
                first_map = time.monotonic()
            elif event.type == UNMAP_NOTIFY:
                self.unmaps += 1
        return first_map

    def wait_for_window(self, owned_by, timeout, fallback_scan=0.05):
        """Waits until a viewable top-level window whose _NET_WM_PID satisfies owned_by(pid) exists.

        Returns (time, window): the time the MapNotify that made it viewable was read, or, when
        only the periodic fallback scan found it, the time of that scan. None on time-out.
        """
        deadline = time.monotonic() + timeout
        last_scan = 0.0
        self.x.XFlush(self.dpy)
        while time.monotonic() < deadline:
            mapped_at = self.drain()
            now = time.monotonic()
            if mapped_at is not None or now - last_scan >= fallback_scan:
                last_scan = now
                for window, pid in self.viewable_windows_with_pid():
                    if owned_by(pid):
                        return (mapped_at if mapped_at is not None else now), window
            self.x.XFlush(self.dpy)
            select.select([self.fd], [], [], fallback_scan)
        return None

    # --- input ---
    def keycode(self, keysym_name):
        code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(keysym_name.encode()))
        if not code:
            raise RuntimeError(f"no key code for {keysym_name}")
        return code

    def press(self, keycode):
        """Presses and releases a key through XTEST; returns the time taken right before sending."""
        sent = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.dpy, keycode, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, keycode, 0, 0)
        self.x.XFlush(self.dpy)
        return sent
