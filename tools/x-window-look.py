#!/usr/bin/env python3
"""Looks at the screen of an X server for a window, as a user would see it: the window is found by
its title among the screen's windows, and its pixels are read from the screen (the root window's
picture, with everything drawn in it), not from the program.

Usage: tools/x-window-look.py DISPLAY TITLE_PREFIX
Prints one line: "window <title> at X,Y WxH: red R green G blue B square S background D; triangle
at CX,CY" (how many of the window's pixels show each colour of the project's little game: the
triangle's red, green and blue corners, the square's yellow to white, the dark blue background; and
where the triangle's red corner is), or "no window titled ..." and exits 1. Exits 2 when the
display cannot be opened. Needs only libX11 (Debian's libx11-6), through ctypes.
"""
import ctypes
import ctypes.util
import sys

ZPIXMAP = 2
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


def load_x11():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(XWindowAttributes)]
    x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_ulong)]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    return x


def windows(x, dpy, window):
    """The window and every window below it, parents first."""
    yield window
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(dpy, window, ctypes.byref(root), ctypes.byref(parent),
                        ctypes.byref(children), ctypes.byref(count)):
        return
    kids = [children[i] for i in range(count.value)]
    if children:
        x.XFree(children)
    for kid in kids:
        yield from windows(x, dpy, kid)


def title_of(x, dpy, window):
    name = ctypes.c_char_p()
    if not x.XFetchName(dpy, window, ctypes.byref(name)) or not name.value:
        return None
    text = name.value.decode("utf-8", "replace")
    x.XFree(name)
    return text


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def look(x, dpy, root, prefix):
    for w in windows(x, dpy, root):
        title = title_of(x, dpy, w)
        if not title or not title.startswith(prefix):
            continue
        attrs = XWindowAttributes()
        if not x.XGetWindowAttributes(dpy, w, ctypes.byref(attrs)) or attrs.map_state != IS_VIEWABLE:
            continue
        if attrs.width < 64 or attrs.height < 64:
            continue
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x.XTranslateCoordinates(dpy, w, root, 0, 0, ctypes.byref(sx), ctypes.byref(sy), ctypes.byref(child))
        root_attrs = XWindowAttributes()
        x.XGetWindowAttributes(dpy, root, ctypes.byref(root_attrs))
        left, top = max(sx.value, 0), max(sy.value, 0)
        width = min(attrs.width, root_attrs.width - left)
        height = min(attrs.height, root_attrs.height - top)
        image = x.XGetImage(dpy, root, left, top, width, height, 0xFFFFFFFF, ZPIXMAP)
        if not image:
            continue
        img = image.contents
        if img.bits_per_pixel != 32:
            print(f"window {title}: the screen has {img.bits_per_pixel} bits a pixel; 32 are read")
            return 1
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        rs, gs, bs = shift_of(img.red_mask), shift_of(img.green_mask), shift_of(img.blue_mask)
        counts = {"red": 0, "green": 0, "blue": 0, "square": 0, "background": 0}
        red_x = red_y = 0
        for row in range(img.height):
            line = data[row * img.bytes_per_line:row * img.bytes_per_line + img.width * 4]
            for col in range(img.width):
                p = int.from_bytes(line[col * 4:col * 4 + 4], "little" if img.byte_order == 0 else "big")
                r, g, b = (p >> rs) & 255, (p >> gs) & 255, (p >> bs) & 255
                if r > 200 and g + b < 60:
                    counts["red"] += 1
                    red_x += col
                    red_y += row
                elif g > 200 and r + b < 60:
                    counts["green"] += 1
                elif b > 200 and r + g < 60:
                    counts["blue"] += 1
                elif r > 200 and g > 200 and b < min(r, g) - 20:
                    # The square's upper half: yellow, fading to white (a window's white is no part).
                    counts["square"] += 1
                elif r < 40 and g < 40 and 60 < b < 110:
                    counts["background"] += 1
        where = "-"
        if counts["red"]:
            where = f"{left + red_x // counts['red']},{top + red_y // counts['red']}"
        seen = " ".join(f"{k} {v}" for k, v in counts.items())
        print(f"window {title} at {left},{top} {width}x{height}: {seen}; triangle at {where}")
        return 0
    print(f"no window titled {prefix}... on the screen")
    return 1


def main():
    if len(sys.argv) != 3:
        print("usage: tools/x-window-look.py DISPLAY TITLE_PREFIX", file=sys.stderr)
        return 2
    x = load_x11()
    dpy = x.XOpenDisplay(sys.argv[1].encode())
    if not dpy:
        print(f"cannot open the X display {sys.argv[1]}", file=sys.stderr)
        return 2
    return look(x, dpy, x.XDefaultRootWindow(dpy), sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
