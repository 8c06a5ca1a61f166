#!/usr/bin/env python3
"""Writes small .af* documents for the tests, from the description of the container and
the object stream (no sample files exist in any Debian package, so this writer is the oracle).

  affinity_writer.py <fixture> <output file>

Fixtures: "layers" (every node kind the reader knows, pixel layers with a mask, shapes,
curves, paints, strokes), "damaged" (the same with a damaged object stream and an embedded
preview), "session" and "session-damaged" (the same on a 240 x 160 page with a 120 x 80
preview), "preview" (only a preview), "pixels" (two pixel layers on a page, RGBA and grey,
stored in zlib, Zstandard and delta-coded tiles), "hostile" (cycles, deep nesting, odd
numbers), "many" (200 layers).
Prints the preview's width and height for fixtures that carry one.
"""
import struct
import subprocess
import sys
import zlib


def tag(four):
    assert len(four) == 4
    return struct.pack('<I', (ord(four[0]) << 24) | (ord(four[1]) << 16) | (ord(four[2]) << 8) | ord(four[3]))


# ---- Object stream values -------------------------------------------------------------------

class UInt:
    def __init__(self, v, kind=3): self.v, self.kind = v, kind
    def payload(self):
        return struct.pack({1: '<B', 2: '<H', 3: '<I', 4: '<Q'}[self.kind], self.v)

class Int:
    def __init__(self, v, kind=7): self.v, self.kind = v, kind
    def payload(self):
        return struct.pack({5: '<b', 6: '<h', 7: '<i', 8: '<q'}[self.kind], self.v)

class F64:
    kind = 10
    def __init__(self, v): self.v = v
    def payload(self): return struct.pack('<d', self.v)

class Bool:
    kind = 41
    def __init__(self, v): self.v = v
    def payload(self): return bytes([1 if self.v else 0])

class Enum:
    kind = 42
    def __init__(self, variant, sub=0): self.variant, self.sub = variant, sub
    def payload(self): return struct.pack('<HH', self.variant, self.sub)

class Text:
    kind = 43
    def __init__(self, v): self.v = v.encode() if isinstance(v, str) else v
    def payload(self): return struct.pack('<I', len(self.v)) + self.v

class Bytes:
    kind = 44
    def __init__(self, v): self.v = bytes(v)
    def payload(self): return struct.pack('<H', len(self.v)) + self.v

class Blob:
    kind = 45
    def __init__(self, v): self.v = bytes(v)
    def payload(self): return struct.pack('<I', len(self.v)) + self.v

class PText:
    kind = 51
    def __init__(self, v): self.v = v.encode()
    def payload(self): return struct.pack('<II', 0, len(self.v)) + self.v

class Floats:
    def __init__(self, v):
        self.v = list(v)
        assert 2 <= len(self.v) <= 6
        self.kind = 34 + len(self.v)
    def payload(self): return b''.join(struct.pack('<d', x) for x in self.v)

class Matrix(Floats):
    """A transform (a, b, c, d, e, f), mapping x' = a x + c y + e, y' = b x + d y + f, stored
    as the format stores it: row by row, a c e then b d f."""
    def __init__(self, m):
        a, b, c, d, e, f = m
        super().__init__([a, c, e, b, d, f])

class Ints:
    def __init__(self, v):
        self.v = list(v)
        self.kind = 19 + len(self.v)
    def payload(self): return b''.join(struct.pack('<i', x) for x in self.v)


class Obj:
    """An object defined by id where first written and referred to afterwards."""
    def __init__(self, cls, **fields):
        self.cls = cls
        self.fields = []
        for k, v in fields.items():
            self.fields.append((k.replace('_', ' ') if len(k) < 4 else k, v))
    def add(self, key, value):
        self.fields.append((key, value))
        return self


class Array:
    def __init__(self, kind, items): self.kind, self.items = kind, list(items)


def refs(items): return Array(49, items)


class Writer:
    def __init__(self):
        self.ids = {}

    def obj49(self, o):
        if o is None:
            return b'\x00'
        if id(o) in self.ids:
            return b'\x02' + struct.pack('<I', self.ids[id(o)])
        n = len(self.ids) + 1
        self.ids[id(o)] = n
        return b'\x01' + struct.pack('<I', n) + b'\x01' + tag(o.cls) + self.fields(o.fields)

    def value(self, key, v):
        k = tag(key)
        if isinstance(v, Obj) or v is None:
            return bytes([49]) + k + self.obj49(v)
        if isinstance(v, Array):
            return bytes([v.kind | 0x80]) + k + self.array(v)
        return bytes([v.kind]) + k + v.payload()

    def array(self, a):
        out = struct.pack('<I', len(a.items))
        if a.kind == 49:
            return out + b''.join(self.obj49(o) for o in a.items)
        if a.kind == 44:
            size = len(a.items[0].v) if a.items else 0
            return out + struct.pack('<H', size) + b''.join(i.v for i in a.items)
        if a.kind == 41:
            bits = bytearray((len(a.items) + 7) // 8)
            for i, b in enumerate(a.items):
                if b.v:
                    bits[i // 8] |= 1 << (i % 8)
            return out + bytes(bits)
        return out + b''.join(i.payload() for i in a.items)

    def fields(self, fields):
        return b''.join(self.value(k, v) for k, v in fields) + b'\x00'


def stream(root_cls, root_fields, version=2):
    w = Writer()
    head = b'\x00\xFF\x4B\x53' + struct.pack('<H', version) + tag(root_cls) + (b'\x00' * (6 if version == 2 else 2))
    return head + w.fields(root_fields)


# ---- Container ------------------------------------------------------------------------------

def zstd_bytes(data):
    return subprocess.run(['zstd', '-q', '-c', '--no-check'], input=data, stdout=subprocess.PIPE, check=True).stdout


def pack(data, method, predictor=0):
    """The body of a stored file: the data delta-coded by the predictor, then compressed."""
    coded = bytearray(data)
    if predictor == 1:
        for i in range(len(coded) - 1, 0, -1):
            coded[i] = (coded[i] - coded[i - 1]) & 0xFF
    if method == 1:
        return zlib.compress(bytes(coded)), 0x01 | (predictor << 6)
    if method == 2:
        return zstd_bytes(bytes(coded)), 0x02 | (predictor << 6)
    return bytes(coded), predictor << 6


def table_bytes(tag_text, stamp, next_pos, records):
    out = tag_text + struct.pack('<QQ', next_pos, stamp) + b'\x00' * 24 + struct.pack('<I', len(records)) + b'\x00' * 8
    out += struct.pack('<H', 0) + b'\x00'
    for rec in records:
        if rec[1] == 2:
            out += struct.pack('<IB', rec[0], 2)
            continue
        fid, kind, name, pos, size, stored, crc, storage = rec
        n = name.encode()
        out += struct.pack('<IBQQQIB', fid, kind, pos, size, stored, crc, storage) + b'\x00' * 4
        out += struct.pack('<H', len(n)) + n
    return out


def container(files, thumbnail=None, crc_damage=(), revisions=False):
    """files: list of (name, data, method, predictor). With revisions, an older table in the
    chain lists a stale doc.dat and a file that the newer table deletes."""
    out = bytearray(72)  # the header and 4 bytes, so that nothing starts before offset 72
    blocks = []
    for i, (name, data, method, predictor) in enumerate(files):
        body, storage = pack(data, method, predictor)
        pos = len(out)
        out += b'#Fil' + body
        crc = zlib.crc32(data) & 0xFFFFFFFF
        if name in crc_damage:
            crc ^= 0x5A5A5A5A
        blocks.append((i + 1, name, pos, len(data), len(body), crc, storage))
    thumb_pos = 0
    if thumbnail is not None:
        thumb_pos = len(out)
        out += b'\xFF\xFF\xFF\xFFThmb' + struct.pack('<IIIII', 1, len(thumbnail) + 13, 29, 0, len(thumbnail)) + b'\x01'
        out += thumbnail
    current = [(fid, 0, name, pos, size, stored, crc, storage) for fid, name, pos, size, stored, crc, storage in blocks]
    older = None
    if revisions:
        stale = len(out)
        out += b'#Filstale'
        gone = len(out)
        out += b'#Filgone'
        doc_id = next(b[0] for b in blocks if b[1] == 'doc.dat')
        older = [(doc_id, 0, 'doc.dat', stale, 5, 5, zlib.crc32(b'stale') & 0xFFFFFFFF, 0),
                 (900, 0, 'old.dat', gone, 4, 4, zlib.crc32(b'gone') & 0xFFFFFFFF, 0)]
        current.append((900, 2))
    table = len(out)
    if older is None:
        out += table_bytes(b'#FT3', 2, 0, current)
    else:
        head = table_bytes(b'#FT3', 2, 0, current)
        out += table_bytes(b'#FT3', 2, table + len(head), current)
        out += table_bytes(b'#FT3', 1, 0, older)
    out[0:4] = b'\x00\xFF\x4B\x41'
    out[4:8] = struct.pack('<HH', 10, 0)
    out[8:16] = b'nsrP#Inf'
    out[16:24] = struct.pack('<Q', table)
    out[24:32] = struct.pack('<Q', thumb_pos)
    out[64:68] = b'Prot'
    return bytes(out)


def png(width, height, rgba_at):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + b''.join(bytes(rgba_at(x, y)) for x in range(width)) for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


# ---- Documents ------------------------------------------------------------------------------

class Doc:
    def __init__(self):
        self.files = []

    def tile_file(self, name, plane_bytes, method=1, predictor=0):
        self.files.append((name, plane_bytes, method, predictor))

    def bitmap(self, prefix, width, height, channels, sample_at, frmt, method=1, predictor=0):
        """A DyBm of one tile per channel (the bitmaps here are at most 256 wide and high)."""
        assert width <= 256 and height <= 256
        b = Obj('DyBm', Frmt=Enum(frmt), BmpW=UInt(width), BmpH=UInt(height))
        for ch in range(channels):
            plane = bytearray(65536)
            for y in range(height):
                for x in range(width):
                    plane[y * 256 + x] = sample_at(x, y, ch)
            name = '%s.%d' % (prefix, ch + 1)
            self.tile_file(name, bytes(plane), method, predictor)
            b.add('Sta%d' % (ch + 1), Array(1, [UInt(4, 1)]))
            b.add('Idx%d' % (ch + 1), refs([Obj('Tile', Data=PText(name))]))
        return b


def colour(r, g, b, a=1.0): return Obj('RGBA', _col=Floats([r, g, b, a]))


def solid(r, g, b, a=1.0): return Obj('FilS', Colr=colour(r, g, b, a))


def shape_node(name, cls, box, xfrm=None, fill=None, stroke=None, **params):
    shape = Obj(cls)
    for k, v in params.items():
        shape.add(k, v)
    node = Obj('ShpN', Desc=Text(name), Shpe=shape, ShpB=Floats(box))
    if xfrm:
        node.add('Xfrm', Matrix(xfrm))
    if fill:
        node.add('BFil', fill)
    if stroke:
        width, paint = stroke
        node.add('PFil', paint)
        node.add('LSty', Obj('LSty', Wght=F64(width), Data=Bytes(struct.pack('<d', 4.0) + b'\x00\x00')))
    return node


def curve_node(name, points, closed, fill=None):
    nodes = [Bytes(struct.pack('<dd', x, y) + b'\x00' + bytes([kind])) for (x, y, kind) in points]
    data = Obj('CvDt')
    data.add('Cver', UInt(0)).add('Ccnt', UInt(1)).add('Cclo', Bool(closed)).add('Cnod', Array(44, nodes))
    node = Obj('PCrv', Desc=Text(name), Crvs=Obj('Crvs', Data=data))
    if fill:
        node.add('BFil', fill)
    return node


def pixel_rgba(x, y, ch):
    return [(40 * x + 10) & 0xFF, (50 * y + 20) & 0xFF, (x * y * 7) & 0xFF, 255 if (x + y) % 3 else 128][ch]


def layers_document(d, page_w=64, page_h=48, with_text=True, group_last=False):
    pixels = d.bitmap('px', 6, 5, 4, pixel_rgba, 0, method=1)
    mask_bitmap = d.bitmap('mask', 6, 5, 1, lambda x, y, ch: 255 if x < 3 else 0, 6, method=2)
    pixel_layer = Obj('Rstr', Desc=Text('Photo'), Xfrm=Matrix([1, 0, 0, 1, 4, 6]), Bitm=pixels,
                      Opac=F64(0.75), Blnd=Enum(2, 0))
    pixel_layer.add('Chld', refs([Obj('MRst', Bitm=mask_bitmap)]))
    rect = shape_node('Box', 'ShNR', [0, 0, 20, 10], xfrm=[1, 0, 0, 1, 30, 4], fill=solid(1, 0, 0),
                      stroke=(2.0, solid(0, 0, 1)))
    ellipse = shape_node('', 'ShpE', [0, 0, 16, 12], xfrm=[1, 0, 0, 1, 40, 28], fill=solid(0, 0.5, 0, 0.5))
    tri = curve_node('Wedge', [(2, 40, 0), (14, 40, 0), (8, 30, 0)], True, fill=solid(0.2, 0.2, 0.8))
    group = Obj('Grup', Desc=Text('Things'), Chld=refs([ellipse, tri]), Visi=Bool(True))
    hidden = shape_node('Hidden', 'ShpD', [0, 0, 8, 8], fill=solid(1, 1, 0))
    hidden.add('Visi', Bool(False))
    adjustment = Obj('LvRA', Desc=Text('Levels'))
    text = Obj('TxtF', Desc=Text('Caption'))
    layers = [pixel_layer, rect, hidden, adjustment, text, group] if group_last else \
        [pixel_layer, rect, group, hidden, adjustment, text]
    if with_text:
        layers.append(artistic_text())
    spread = Obj('Sprd', SprB=Floats([0, 0, page_w, page_h]), SprT=Bool(False), Chld=refs(layers))
    docn = Obj('DocN', Chld=refs([spread]), DfSz=Floats([page_w, page_h]))
    root = [('DocR', docn), ('UVCn', Obj('UVCn', UPPI=F64(144.0))),
            ('NVer', Obj('NVer', Prod=Text('Affinity Designer'), Majr=UInt(2), Minr=UInt(1), Bild=UInt(3)))]
    return stream('DocF', root)


def recolour_document(d):
    """A group of a pixel layer and three recolouring adjustments: one in range, one with its
    values out of range, one without its settings object."""
    pixels = d.bitmap('px', 6, 5, 4, pixel_rgba, 0, method=1)
    pixel_layer = Obj('Rstr', Desc=Text('Photo'), Bitm=pixels)
    tint = Obj('RcRA', Desc=Text('Tint'), AdjP=Obj('RecP', RecH=F64(0.25), RecS=F64(0.8), RecL=F64(-0.1)),
               Opac=F64(0.5))
    wild = Obj('RcRA', AdjP=Obj('RecP', RecH=F64(-1.75), RecS=F64(3.0), RecL=F64(2.0)))
    bare = Obj('RcRA', Desc=Text('Bare'))
    group = Obj('Grup', Desc=Text('Tinted'), Chld=refs([pixel_layer, tint, wild, bare]))
    spread = Obj('Sprd', SprB=Floats([0, 0, 16, 12]), SprT=Bool(True), Chld=refs([group]))
    docn = Obj('DocN', Chld=refs([spread]), DfSz=Floats([16, 12]))
    return stream('DocF', [('DocR', docn)])


def artistic_text():
    """Point text "Hi" and "there" in two styles, split by a paragraph separator, centred."""
    font = Obj('Font', Famy=Text('DejaVu Sans'), Post=Text('DejaVuSans-Bold'), Wegt=Int(950), Ital=Bool(True))
    bold = Obj('ChSt', Doub=Array(10, [F64(24.0), F64(0), F64(0), F64(0), F64(0.05)]), DFnt=font,
               Objs=refs([solid(0, 0, 1)]))
    plain = Obj('ChSt', Doub=Array(10, [F64(1e6)]))
    para = Obj('PaSt', Ints=Array(7, [Int(1)]))
    glyphs = Obj('Glyp', Utf8=Text('Hi\u2029there'))
    runs = Obj('GAtt', Runs=refs([Obj('Run ', Indx=UInt(2), Item=bold), Obj('Run ', Indx=UInt(1)),
                                   Obj('Run ', Indx=UInt(100), Item=plain)]))
    block = Obj('Blok', Glyp=glyphs, GAtt=runs, PAtt=Obj('PAtt', Runs=refs([Obj('Run ', Indx=UInt(8), Item=para)])))
    story = Obj('Stry', Blok=refs([block]))
    holder = Obj('ArFr', FrmB=Floats([10, 0, 110, 20]), ArtV=F64(15))
    return Obj('TxtA', Desc=Text('Title'), StSt=story, TxtH=holder, Xfrm=Matrix([1, 0, 0, 1, 2, 3]))


def pixels_document(d):
    rgba = d.bitmap('a', 5, 4, 4, pixel_rgba, 0, method=2, predictor=1)
    grey = d.bitmap('g', 3, 3, 1, lambda x, y, ch: 30 * (x + 3 * y), 6, method=0)
    first = Obj('Rstr', Desc=Text('Colour'), Xfrm=Matrix([1, 0, 0, 1, 2, 3]), Bitm=rgba)
    second = Obj('Rstr', Desc=Text('Grey'), Xfrm=Matrix([1, 0, 0, 1, 10, 1]), Bitm=grey)
    spread = Obj('Sprd', SprB=Floats([0, 0, 16, 8]), SprT=Bool(True), Chld=refs([first, second]))
    return stream('DocF', [('DocR', Obj('DocN', Chld=refs([spread])))])


def many_document(d, count=200):
    layers = [shape_node('R%d' % i, 'ShNR', [0, 0, 4, 4], xfrm=[1, 0, 0, 1, i % 20, i // 20], fill=solid(0.5, 0.5, 0.5))
              for i in range(count)]
    spread = Obj('Sprd', SprB=Floats([0, 0, 32, 16]), Chld=refs(layers))
    return stream('DocF', [('DocR', Obj('DocN', Chld=refs([spread])))])


def hostile_document(d):
    """Cycles and deep nesting: a group listing itself, compounds containing themselves and
    each other, a spot colour chain that leads back to itself, 130 nested groups, blend codes."""
    loop = Obj('Grup', Desc=Text('Loop'))
    loop.add('Chld', refs([loop, Obj('Grup', Desc=Text('Inside'))]))
    comp_a = Obj('Comp', Desc=Text('CompA'))
    comp_b = Obj('Comp', Desc=Text('CompB'))
    rect = Obj('ShpN', Shpe=Obj('ShNR'), ShpB=Floats([0, 0, 4, 4]))
    comp_a.add('Chld', refs([comp_a, comp_b, rect]))
    comp_b.add('Chld', refs([comp_a, rect]))
    spot_a = Obj('Pant')
    spot_b = Obj('Pant', srgb=spot_a)
    spot_a.add('srgb', spot_b)
    spotted = shape_node('Spot', 'ShpE', [0, 0, 4, 4], fill=Obj('FilS', Colr=spot_a))
    deep = Obj('Grup', Desc=Text('G130'))
    for i in range(129, 0, -1):
        deep = Obj('Grup', Desc=Text('G%d' % i), Chld=refs([deep]))
    blends = [Obj('ShpN', Desc=Text('B%d.%d' % (v, sub)), Blnd=Enum(v, sub), Shpe=Obj('ShpE'), ShpB=Floats([0, 0, 2, 2]))
              for (v, sub) in [(2, 1), (2, 2), (15, 1), (25, 0), (26, 0)]]
    odd = Obj('Grup', Desc=Text('Odd'), Xfrm=Floats([1, 0, 0, 1, 5]), Opac=F64(1.7), PasT=Bool(False))
    neg = Obj('Grup', Desc=Text('Neg'), Opac=F64(-0.2), Xfrm=Matrix([1, 0, 0, 1, float('inf'), 0]))
    spread = Obj('Sprd', SprB=Floats([0, 0, 32, 32]), Chld=refs([loop, comp_a, spotted, deep, odd, neg] + blends))
    return stream('DocF', [('DocR', Obj('DocN', Chld=refs([spread])))])


def artboards_document(d):
    """An artboard with a solid background holding a placed PNG picture (an embedded file)
    drawn at twice its size, a nested artboard inside a group, and a second spread."""
    picture = png(4, 2, lambda x, y: (60 * x, 100 * y, 30, 255))
    d.files.append(('pic.dat', stream('EmbF', [('Data', Blob(picture))]), 1, 0))
    bitmap = Obj('DyBm', Frmt=Enum(0), BmpW=UInt(4), BmpH=UInt(2), Bckg=PText('pic.dat'))
    image = Obj('ImgN', Desc=Text('Picture'), Bitm=bitmap, Xfrm=Matrix([2, 0, 0, 2, 10, 10]))
    board = Obj('ShpN', Desc=Text('Board'), ABEn=Bool(True), Shpe=Obj('ShNR'), ShpB=Floats([0, 0, 40, 30]),
                BFil=solid(0, 1, 0), Chld=refs([image]))
    inner = Obj('ShpN', ABEn=Bool(True), Shpe=Obj('ShNR'), ShpB=Floats([0, 0, 10, 10]), Xfrm=Matrix([1, 0, 0, 1, 50, 5]))
    group = Obj('Grup', Desc=Text('Holder'), Chld=refs([inner]))
    first = Obj('Sprd', SprB=Floats([0, 0, 80, 40]), Chld=refs([board, group]))
    second = Obj('Sprd', SprB=Floats([0, 0, 20, 20]), SprT=Bool(True), Chld=refs([]))
    return stream('DocF', [('DocR', Obj('DocN', Chld=refs([first, second])))])


def preview_png(width=8, height=6):
    return png(width, height, lambda x, y: ((30 * x) & 0xFF, (40 * y) & 0xFF, 200, 255))


def main():
    sys.setrecursionlimit(20000)
    fixture, out = sys.argv[1], sys.argv[2]
    d = Doc()
    thumbnail = None
    damage = ()
    if fixture == 'layers':
        doc = layers_document(d)
        thumbnail = preview_png()
    elif fixture == 'damaged':
        doc = layers_document(d)
        thumbnail = preview_png()
        damage = ('doc.dat',)
    elif fixture in ('session', 'session-damaged'):
        doc = layers_document(d, 240, 160, with_text=False, group_last=True)
        thumbnail = preview_png(120, 80)
        damage = ('doc.dat',) if fixture == 'session-damaged' else ()
    elif fixture == 'preview':
        doc = None
        thumbnail = preview_png()
    elif fixture == 'pixels':
        doc = pixels_document(d)
    elif fixture == 'hostile':
        doc = hostile_document(d)
    elif fixture == 'artboards':
        doc = artboards_document(d)
    elif fixture == 'many':
        doc = many_document(d)
    elif fixture == 'recolour':
        doc = recolour_document(d)
    else:
        sys.exit('unknown fixture ' + fixture)
    files = list(d.files)
    if doc is not None:
        files.insert(0, ('doc.dat', doc, 2, 0))
    with open(out, 'wb') as f:
        f.write(container(files, thumbnail, damage, revisions=fixture in ('layers', 'damaged')))
    if thumbnail is not None:
        print(struct.unpack('>II', thumbnail[16:24]))


if __name__ == '__main__':
    main()
