"""A few X11 requests through libX11 (ctypes): reading a window property exactly as stored,
asking a window to close as a window manager's close button does, and reading the
clipboard."""
import ctypes
import ctypes.util

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
_x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                   ctypes.c_ulong, ctypes.c_ulong]
_x11.XCheckTypedWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

# A window that went away between two requests must not end the test process.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x11.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _Image(ctypes.Structure):
    """The leading fields of XImage, up to the ones read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Display:
    def __init__(self, name):
        self.handle = _x11.XOpenDisplay(name.encode())
        if not self.handle:
            raise RuntimeError(f"cannot open display {name}")

    def atom(self, name):
        return _x11.XInternAtom(self.handle, name.encode(), 0)

    def property(self, window, name):
        """The property's bytes (8-bit formats), or None when the window has none."""
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status = _x11.XGetWindowProperty(self.handle, window, self.atom(name), 0, 1 << 24, 0, 0,
                                         ctypes.byref(actual_type), ctypes.byref(actual_format),
                                         ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data:
            return None
        try:
            if actual_format.value != 8:
                return None
            return bytes(data[:count.value])
        finally:
            _x11.XFree(data)

    def close_window(self, window):
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        _x11.XSendEvent(self.handle, window, 0, 0, ctypes.byref(event))
        _x11.XFlush(self.handle)

    def clipboard(self, timeout=5.0):
        """The CLIPBOARD selection as UTF-8 bytes, or None when no one answers in time."""
        import time
        window = _x11.XCreateSimpleWindow(self.handle, _x11.XDefaultRootWindow(self.handle), 0, 0, 1, 1, 0, 0, 0)
        try:
            target = self.atom("VELNOR_TEST_CLIPBOARD")
            _x11.XConvertSelection(self.handle, self.atom("CLIPBOARD"), self.atom("UTF8_STRING"), target, window, 0)
            _x11.XFlush(self.handle)
            event = _Event()
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if _x11.XCheckTypedWindowEvent(self.handle, window, 31, ctypes.byref(event)):  # SelectionNotify
                    return self.property(window, "VELNOR_TEST_CLIPBOARD")
                time.sleep(0.02)
            return None
        finally:
            _x11.XDestroyWindow(self.handle, window)
            _x11.XFlush(self.handle)

    def pixel(self, window, x, y):
        """(red, green, blue) of a pixel of a viewable window on a 24-bit screen, or None."""
        address = _x11.XGetImage(self.handle, window, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not address:
            return None
        image = _Image.from_address(address)
        try:
            if image.bits_per_pixel != 32 or image.byte_order != 0:
                return None
            blue, green, red = image.data[0], image.data[1], image.data[2]
            return (red, green, blue)
        finally:
            _x11.XFree(image.data)
            _x11.XFree(ctypes.c_void_p(address))

    def close(self):
        if self.handle:
            _x11.XCloseDisplay(self.handle)
            self.handle = None
