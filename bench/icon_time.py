# SPDX-License-Identifier: MIT
# Start to icon on screen: starts a command, then watches the X display ($DISPLAY) until
# a window of the given WM_CLASS instance name is viewable at tray size (under 64 px) and
# shows more than one colour (its icon is drawn), and prints the milliseconds from just
# before the start to that moment. The command is ended (SIGTERM to its process group,
# which it was started in) before this returns.
#
#   python3 bench/icon_time.py CLASSNAME TIMEOUT_S -- COMMAND [ARGS...]
import ctypes
import os
import signal
import subprocess
import sys
import time

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFree.argtypes = [ctypes.c_void_p]


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]


x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ClassHint)]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]


class Image(ctypes.Structure):
    # The leading fields of XImage, up to the pixel data and its layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x.XGetImage.restype = ctypes.POINTER(Image)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

# Windows come and go while the tree is walked: an error about one that went is no error.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)
x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
x.XSetErrorHandler(ignore_errors)

IS_VIEWABLE = 2
Z_PIXMAP = 2


def windows(display, window):
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    if not x.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(count)):
        return
    found = [children[i] for i in range(count.value)]
    if children:
        x.XFree(children)
    for child in found:
        yield child
        yield from windows(display, child)


def drawn(display, window, width, height):
    image = x.XGetImage(display, window, 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
    if not image:
        return False
    im = image.contents
    step = im.bits_per_pixel // 8
    first = None
    several = False
    for row in range(im.height):
        line = row * im.bytes_per_line
        for column in range(im.width):
            at = line + column * step
            pixel = bytes(im.data[at:at + 3])
            if first is None:
                first = pixel
            elif pixel != first:
                several = True
                break
        if several:
            break
    x.XFree(im.data)
    x.XFree(image)
    return several


def main():
    name = sys.argv[1].encode()
    timeout = float(sys.argv[2])
    command = sys.argv[sys.argv.index("--") + 1:]
    display = x.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 1
    root = x.XDefaultRootWindow(display)
    start = time.monotonic()
    child = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL,
                             stderr=open(os.environ.get("ICON_TIME_LOG", os.devnull), "ab"))
    result = None
    try:
        while time.monotonic() - start < timeout and result is None:
            for window in list(windows(display, root)):
                hint = ClassHint()
                if not x.XGetClassHint(display, window, ctypes.byref(hint)):
                    continue
                ours = bool(hint.res_name) and ctypes.string_at(hint.res_name) == name
                for part in (hint.res_name, hint.res_class):
                    if part:
                        x.XFree(part)
                if not ours:
                    continue
                attributes = Attributes()
                if not x.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
                    continue
                if attributes.map_state != IS_VIEWABLE or attributes.width >= 64 or attributes.height >= 64:
                    continue
                if drawn(display, window, attributes.width, attributes.height):
                    result = (time.monotonic() - start) * 1000
                    break
            if result is None:
                time.sleep(0.0005)
    finally:
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
    if result is None:
        print("no icon within %.0f s" % timeout, file=sys.stderr)
        return 1
    print("%.1f" % result)
    return 0


sys.exit(main())
