// Test fixtures made at test time by independent writers (Pillow, ImageMagick, cwebp,
// img2webp, cjpeg) and pixels read back by independent decoders (Pillow, ImageMagick),
// all run as outside programs with fixed argument lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/python_oracle.hpp"

namespace brevanto::fixture_tools {

// An absolute path, because have() looks only at the exact path it is given and does no PATH
// search. The FITS test also puts it first in an argument list of its own, to probe for astropy
// and to run a script.
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr const char* kConvert = "/usr/bin/convert";

// Tells only that something exists at the path, not that it runs or that a Python module is
// installed. For a module, use run() with an import as the FITS test does: an import that fails
// makes Python exit non-zero.
inline bool have(const char* path) { return std::filesystem::exists(path); }

// The writer and dumper: "base OUT" writes the 37 x 23 RGBA test picture; "png", "jpeg",
// "gif", "bmp", "tga", "ico", "apng", "qoi" write fixtures from it; "dump PATH MODE"
// prints "W H\n" and the first frame's raw bytes in a Pillow mode.
inline constexpr const char* kScript = R"PY(
import sys, struct
from PIL import Image
def base(alpha=True, w=37, h=23, seed=0):
    im = Image.new('RGBA', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            a = ((x * 13 + y * 29 + seed) % 256) if alpha else 255
            px[x, y] = ((x * 7 + y * 3 + seed) % 256, (x * x + y * 11) % 256, (255 - x * 5 - y * 2 + seed) % 256, a)
    return im
cmd, out = sys.argv[1], sys.argv[2]
opts = dict(a.split('=', 1) if '=' in a else (a, '1') for a in sys.argv[3:])
if cmd == 'base':
    base(opts.get('alpha', '1') == '1', seed=int(opts.get('seed', '0'))).save(out)
elif cmd == 'png':
    mode = opts['mode']
    im = base()
    kw = {}
    if mode == 'P':
        im = im.convert('RGB').quantize(colors=2 ** int(opts.get('bits', '8')))
        if 'bits' in opts: kw['bits'] = int(opts['bits'])
        if 'trns' in opts: kw['transparency'] = bytes([i * 37 % 256 for i in range(2 ** int(opts.get('bits', '8')))])
    elif mode == 'I;16':
        im2 = Image.new('I;16', im.size)
        im2.putdata([(x * 1237 + y * 331) % 65536 for y in range(im.size[1]) for x in range(im.size[0])])
        im = im2
    else:
        im = im.convert(mode)
        if 'trns' in opts:
            kw['transparency'] = im.getpixel((3, 4))
    im.save(out, format='PNG', **kw)
elif cmd == 'apng':
    frames = [base(seed=s) for s in (0, 50, 100)]
    if opts.get('default') == 'separate':
        frames[0].save(out, format='PNG', save_all=True, append_images=frames[1:], default_image=True)
    else:
        frames[0].save(out, format='PNG', save_all=True, append_images=frames[1:])
elif cmd == 'jpeg':
    im = base(False).convert(opts.get('mode', 'RGB'))
    kw = {'quality': int(opts.get('quality', '90'))}
    if 'progressive' in opts: kw['progressive'] = True
    if 'orientation' in opts:
        ex = Image.Exif()
        ex[274] = int(opts['orientation'])
        kw['exif'] = ex.tobytes()
    im.save(out, format='JPEG', **kw)
elif cmd == 'gif':
    im = base().convert('RGB').quantize(colors=64)
    kw = {'interlace': opts.get('interlace', '0') == '1'}
    if 'trns' in opts: kw['transparency'] = 5
    if 'anim' in opts:
        more = [base(seed=s).convert('RGB').quantize(colors=64) for s in (50, 100)]
        im.save(out, format='GIF', save_all=True, append_images=more, **kw)
    else:
        im.save(out, format='GIF', **kw)
elif cmd == 'bmp':
    im = base()
    mode = opts['mode']
    im = im.convert('RGB').quantize(colors=16) if mode == 'P' else im.convert(mode)
    im.save(out, format='BMP')
    if 'topdown' in opts:
        # The same picture stored top row first, which a negative height declares.
        b = bytearray(open(out, 'rb').read())
        off, = struct.unpack_from('<I', b, 10)
        w, h = struct.unpack_from('<ii', b, 18)
        stride = (w * struct.unpack_from('<H', b, 28)[0] + 31) // 32 * 4
        rows = [bytes(b[off + i * stride:off + (i + 1) * stride]) for i in range(h)]
        b[off:off + h * stride] = b''.join(reversed(rows))
        struct.pack_into('<i', b, 22, -h)
        open(out, 'wb').write(b)
elif cmd == 'tga':
    im = base().convert(opts['mode'])
    im.save(out, format='TGA', compression='tga_rle' if 'rle' in opts else None)
elif cmd == 'ico':
    base().save(out, format='ICO', sizes=[(37, 23)])
elif cmd == 'qoi':
    im = base(opts.get('mode', 'RGBA') == 'RGBA').convert(opts.get('mode', 'RGBA'))
    ch = 4 if im.mode == 'RGBA' else 3
    data = bytearray(b'qoif' + struct.pack('>IIBB', im.size[0], im.size[1], ch, 0))
    prev = (0, 0, 0, 255)
    run = 0
    pix = list(im.getdata())
    for i, p in enumerate(pix):
        if ch == 3: p = p + (255,)
        if p == prev:
            run += 1
            if run == 62 or i == len(pix) - 1:
                data.append(0xC0 | (run - 1)); run = 0
            continue
        if run: data.append(0xC0 | (run - 1)); run = 0
        if p[3] == prev[3]: data += bytes([0xFE, p[0], p[1], p[2]])
        else: data += bytes([0xFF, p[0], p[1], p[2], p[3]])
        prev = p
    data += bytes([0] * 7 + [1])
    open(out, 'wb').write(data)
elif cmd == 'icc':
    from PIL import ImageCms
    prof = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
    open(out + '.icc', 'wb').write(prof)
    base().save(out, format='PNG', icc_profile=prof)
elif cmd == 'dump':
    im = Image.open(out)
    im.seek(0)
    mode = sys.argv[3]
    if im.mode != mode: im = im.convert(mode)
    sys.stdout.buffer.write(b'%d %d\n' % im.size)
    sys.stdout.buffer.write(im.tobytes())
)PY";

// A file that cannot be opened gives an empty vector, just as an empty file does, so a caller that
// must tell them apart has to check beforehand.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  // Stream buffer iterators take each byte as it stands, where formatted reading would skip
  // whitespace bytes such as 0x20 and 0x0A. The empty braces make the end-of-stream iterator.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Replaces a file already at the path. The stream is closed when the function returns, which
// flushes it, so an outside tool started next reads the bytes from disk and not a partly buffered
// file.
inline void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs the script with a command (in its server, which imports Pillow once); true when it
// exited 0.
inline bool py(const std::vector<std::string>& args) {
  // The arguments are the command, the path, then options: "mode=P" is split at its first equals
  // sign, and a bare "trns" counts as "1". A command the script does not know matches no branch
  // and raises no error, so true alone does not prove that a file was written.
  return testing::python_code_oracle(kScript, args, testing::ToolErrors::Discarded).status == 0;
}

// For callers that need only success or failure, such as a probe for an installed module; the exit
// status is all that comes back. Use testing::run_tool directly when the output matters.
inline bool run(const std::vector<std::string>& argv) {
  return testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded, .collect = false}).status == 0;
}

// The sample layout is not recorded here; it follows from the function that filled it in. The 37 x
// 23 picture has 851 pixels: 3,404 bytes from pillow_dump in "RGBA", 6,808 from magick_rgba16.
// Neither function compares the byte count with the size.
struct Raw {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Pillow's first frame in a mode ("RGBA", "CMYK", "L", ...).
inline std::optional<Raw> pillow_dump(const std::filesystem::path& p, const std::string& mode) {
  const auto r = testing::python_code_oracle(kScript, {"dump", p.string(), mode}, testing::ToolErrors::Discarded);
  if (r.status != 0) return std::nullopt;
  // The first newline ends the size line, since only digits and a space come before it. Later ones
  // may be pixel bytes of value 0x0A. For "37 23\n" it is at index 5 and the pixels start at 6.
  const std::size_t nl = r.out.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  Raw raw;
  // Parsing stops at the newline after the height, so zero bytes among the pixels do not disturb
  // it.
  if (std::sscanf(r.out.c_str(), "%u %u", &raw.width, &raw.height) != 2) return std::nullopt;
  // Copied by iterator range rather than as a C string, which would end at the first zero byte.
  raw.bytes.assign(r.out.begin() + static_cast<std::ptrdiff_t>(nl) + 1, r.out.end());
  return raw;
}

// ImageMagick's reading of the first frame as 16-bit little-endian RGBA, with its size.
// `coder` ("tga:", "ico:") names formats ImageMagick cannot tell from the bytes.
inline std::optional<Raw> magick_rgba16(const std::filesystem::path& p, const std::string& coder = {}) {
  // "[0]" picks the first frame, and the prefix forces a format, as in "tga:a.tga[0]". An empty
  // prefix leaves detection to ImageMagick. Both runs below use this same string, so the size and
  // the pixels belong to the same frame.
  const std::string in = coder + p.string() + "[0]";
  // A separate run for the size, because the raw RGBA output of the second run has no header to
  // carry it.
  std::vector<std::string> info = {kConvert, in, "-format", "%w %h", "info:"};
  const auto size = testing::run_tool(info, {.errors = testing::ToolErrors::Discarded});
  Raw raw;
  if (size.status != 0 || std::sscanf(size.out.c_str(), "%u %u", &raw.width, &raw.height) != 2) return std::nullopt;
  std::vector<std::string> argv = {kConvert, in};
  // Fixes the output whatever the source depth or the machine's byte order: four 16-bit samples, 8
  // bytes a pixel, low byte first, so 0x1234 arrives as 34 12. "rgba:-" sends them to standard
  // output without a header.
  for (const char* a : {"-depth", "16", "-endian", "LSB", "rgba:-"}) argv.push_back(a);
  const auto r = testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded});
  if (r.status != 0) return std::nullopt;
  raw.bytes.assign(r.out.begin(), r.out.end());
  return raw;
}

}  // namespace brevanto::fixture_tools
