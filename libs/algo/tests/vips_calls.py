"""libvips's operations called in the oracle's own process, for the blur and rank oracles.

Each `vips OPERATION ...` command these oracles ran is the library operation of that name
with the same arguments and options, so they call it in libvips itself (through ctypes)
instead of starting the command for every step: a start of `vips` loads every module of the
library (about 50 ms of CPU), and a blur case took seven. The library is loaded and started
once per process; the oracle server keeps it for every request after the first. Its
operation cache is off, so nothing is reused between calls, as nothing was between commands.

    run("gaussblur", image, OUT, 2.5, precision=enum("precision", "float"), min_ampl=0.1)

calls vips_gaussblur(image, &out, 2.5, "precision", VIPS_PRECISION_FLOAT, "min_ampl", 0.1,
NULL) and returns the new image. Arguments in the operation's C order, OUT where it writes
its output image; images are `Image`, floats pass as double, ints and bools as int, strings
(file names) as char *, lists of floats as double arrays (whose length the caller passes
where the C signature has it). A failed operation raises with libvips's own error text.
"""
import ctypes

OUT = object()

_lib = None


def lib():
    global _lib
    if _lib is None:
        l = ctypes.CDLL("libvips.so.42")
        l.vips_error_buffer.restype = ctypes.c_char_p
        for name in ("vips_precision_get_type", "vips_band_format_get_type"):
            getattr(l, name).restype = ctypes.c_size_t
        l.vips_enum_from_nick.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]
        l.vips_image_get_width.argtypes = [ctypes.c_void_p]
        l.g_object_unref.argtypes = [ctypes.c_void_p]
        if l.vips_init(b"oracle") != 0:
            raise RuntimeError("vips_init: " + l.vips_error_buffer().decode())
        # No operation cache: each call computes afresh, as each command did (a cached
        # load of a reused temporary file name would give the old file's pixels).
        l.vips_cache_set_max(0)
        _lib = l
    return _lib


class Image:
    """A VipsImage reference, dropped when the object goes."""

    def __init__(self, handle):
        self.handle = handle

    def width(self):
        return lib().vips_image_get_width(self.handle)

    def __del__(self):
        if self.handle:
            lib().g_object_unref(self.handle)


def enum(kind, nick):
    """The value of an enumeration's nickname ("float" of "precision"), from libvips."""
    l = lib()
    value = l.vips_enum_from_nick(b"oracle", getattr(l, "vips_%s_get_type" % kind)(), nick.encode())
    if value < 0:
        raise RuntimeError("vips: no %s %r: %s" % (kind, nick, l.vips_error_buffer().decode()))
    return value


def _c(value, keep):
    if isinstance(value, Image):
        return ctypes.c_void_p(value.handle)
    if isinstance(value, bool) or isinstance(value, int):
        return ctypes.c_int(int(value))
    if isinstance(value, float):
        return ctypes.c_double(value)
    if isinstance(value, str):
        return ctypes.c_char_p(value.encode())
    if isinstance(value, list):
        array = (ctypes.c_double * len(value))(*value)
        keep.append(array)
        return ctypes.cast(array, ctypes.c_void_p)
    raise TypeError("vips argument %r" % (value,))


def run(name, *args, **options):
    l = lib()
    out = ctypes.c_void_p()
    keep = []
    c_args = []
    for a in args:
        if a is OUT:
            c_args.append(ctypes.byref(out))
            continue
        c_args.append(_c(a, keep))
    for key, value in options.items():
        c_args += [ctypes.c_char_p(key.encode()), _c(value, keep)]
    fn = getattr(l, "vips_" + name)
    fn.restype = ctypes.c_int
    if fn(*c_args, None) != 0:
        message = l.vips_error_buffer().decode()
        l.vips_error_clear()
        raise RuntimeError("vips %s: %s" % (name, message))
    return Image(out.value) if OUT in args else None
