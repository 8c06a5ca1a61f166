// The PSD text oracle: ag-psd (npm, a PSD reader and writer in JavaScript, not ours) reads
// the EngineData and the PSD files that the tests wrote, and writes EngineData and PSD text
// layers of its own, so that our reader and writer are both checked against another program.
//   node psd_text_oracle.js MODULES COMMAND ...   (MODULES: the folder holding ag-psd)
//   same FILE JSON     whether ag-psd reads the EngineData in FILE (a whole document, or
//                      the bare entries of a Txt2 payload) as the canonical tree in the file
//                      JSON: prints "same", or both trees
//   write JSON OUT     the canonical tree in JSON written by ag-psd's EngineData writer to OUT
//   layers FILE        the text layers of the PSD file, bottom first, as one JSON array of
//                      {name, text, runs: [[length, font, size, fauxBold, fauxItalic,
//                      autoKerning, kerning, [fill colour r, g, b]]...], align, orientation,
//                      antiAlias, antiAliasNumber, warp, shape, transform}
//   fixture OUT        a PSD file of text layers written by ag-psd (see `fixture` below)
//   time FILE N        milliseconds per readPsd of the file (pixels decoded), the median
//                      of N reads after one warm-up read, node's start-up not included
// The canonical tree: {"d": [[key, v], ...]}, {"a": [...]}, {"s": text}, {"n": name},
// {"i": int}, {"r": float}, {"b": bool}. ag-psd keeps names as text with their slash and
// numbers without kind, so the comparison reads our tree the same way.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const agPsd = require(path.join(modules, 'ag-psd'));
const engine = require(path.join(modules, 'ag-psd', 'dist', 'engineData.js'));

// Our canonical tree as ag-psd's plain value (first entry of a repeated key wins, as ours).
function plain(c) {
  if ('d' in c) {
    const o = {};
    for (const [k, v] of c.d) if (!(k in o)) o[k] = plain(v);
    return o;
  }
  if ('a' in c) return c.a.map(plain);
  if ('s' in c) return c.s;
  if ('n' in c) return '/' + c.n;
  if ('b' in c) return c.b;
  if ('i' in c) return c.i;
  return c.r;
}

function same(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a === b || Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a));
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((x, i) => same(x, b[i]));
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a), kb = Object.keys(b);
    if (ka.length !== kb.length) return false;
    return ka.every((k) => k in b && same(a[k], b[k]));
  }
  return a === b;
}

function rgb(c) {
  if (!c) return null;
  if ('r' in c) return [c.r / 255, c.g / 255, c.b / 255];
  if ('fr' in c) return [c.fr, c.fg, c.fb];
  return null;
}

function layers(file) {
  const psd = agPsd.readPsd(fs.readFileSync(file), {
    skipLayerImageData: true, skipCompositeImageData: true, skipThumbnail: true,
  });
  const out = [];
  const walk = (children) => {
    for (const l of children || []) {
      if (l.children) walk(l.children);
      if (!l.text) continue;
      const t = l.text;
      const runs = (t.styleRuns || [{ length: t.text.length, style: t.style || {} }]).map((r) => {
        const s = Object.assign({}, t.style || {}, r.style);
        return [r.length, s.font ? s.font.name : null, s.fontSize ?? null, !!s.fauxBold, !!s.fauxItalic,
          s.autoKerning ?? null, s.kerning ?? null, rgb(s.fillColor)];
      });
      out.push({
        name: l.name, text: t.text, runs,
        align: t.paragraphStyle ? t.paragraphStyle.justification ?? null : null,
        orientation: t.orientation ?? null, antiAlias: t.antiAlias ?? null,
        // ag-psd takes the mode from the EngineData AntiAlias number, in a table of its own.
        antiAliasNumber: ['none', 'crisp', 'strong', 'smooth', 'sharp'].indexOf(t.antiAlias),
        warp: t.warp ? t.warp.style ?? null : null, shape: t.shapeType ?? null,
        transform: t.transform ?? null,
      });
    }
  };
  walk(psd.children);
  return out;
}

// Text layers as another program writes them: point text in two runs of mixed font, size,
// colour, bold and italic; box text, centred and indented; arc-warped text; vertical text
// with a character above U+FFFF; at 144 pixels per inch, so sizes in points are half the
// pixels.
function fixture(file) {
  const red = { r: 255, g: 0, b: 0 }, blue = { r: 0, g: 0, b: 255 }, black = { r: 0, g: 0, b: 0 };
  const psd = {
    width: 300, height: 200,
    imageResources: { resolutionInfo: { horizontalResolution: 144, horizontalResolutionUnit: 'PPI',
      widthUnit: 'Inches', verticalResolution: 144, verticalResolutionUnit: 'PPI', heightUnit: 'Inches' } },
    children: [
      { name: 'Point', text: {
        text: 'Hello world', transform: [1, 0, 0, 1, 20, 60], antiAlias: 'crisp',
        style: { font: { name: 'DejaVuSans' }, fontSize: 24, fillColor: black },
        styleRuns: [
          { length: 6, style: { font: { name: 'DejaVuSans-Bold' }, fontSize: 24, fillColor: red, fauxBold: true } },
          { length: 5, style: { font: { name: 'DejaVuSans' }, fontSize: 36, fillColor: blue, fauxItalic: true } },
        ],
        paragraphStyle: { justification: 'left' },
      } },
      { name: 'Box', text: {
        text: 'Boxed\ntext', transform: [1, 0, 0, 1, 10, 90], antiAlias: 'sharp', shapeType: 'box',
        boxBounds: [0, 0, 200, 80],
        style: { font: { name: 'DejaVuSans' }, fontSize: 20, fillColor: black },
        paragraphStyle: { justification: 'center', firstLineIndent: 8, startIndent: 4, endIndent: 2 },
      } },
      { name: 'Warped', text: {
        text: 'Arc', transform: [1, 0, 0, 1, 150, 40], antiAlias: 'smooth',
        style: { font: { name: 'DejaVuSans' }, fontSize: 30, fillColor: blue },
        warp: { style: 'arc', value: 50, perspective: 0, perspectiveOther: 0, rotate: 'horizontal' },
      } },
      { name: 'Vertical', text: {
        text: 'a\u{1F600}b', transform: [1, 0, 0, 1, 260, 20], antiAlias: 'strong', orientation: 'vertical',
        style: { font: { name: 'DejaVuSans' }, fontSize: 18, fillColor: red },
        styleRuns: [{ length: 1, style: { fontSize: 18 } }, { length: 3, style: { fontSize: 22 } }],
      } },
    ],
  };
  fs.writeFileSync(file, agPsd.writePsdBuffer(psd, { invalidateTextLayers: false }));
}

const [, , , mode, a, b] = process.argv;
if (mode === 'same') {
  const theirs = engine.parseEngineData(fs.readFileSync(a));
  const ours = plain(JSON.parse(fs.readFileSync(b, 'utf8')));
  console.log(same(theirs, ours) ? 'same' : 'differs:\n' + JSON.stringify(ours) + '\n' + JSON.stringify(theirs));
} else if (mode === 'write') {
  const tree = plain(JSON.parse(fs.readFileSync(a, 'utf8')));
  fs.writeFileSync(b, engine.serializeEngineData(tree, false));
} else if (mode === 'layers') {
  console.log(JSON.stringify(layers(a)));
} else if (mode === 'fixture') {
  fixture(a);
} else if (mode === 'time') {
  // Pixels decoded into plain arrays (node has no canvas).
  agPsd.initializeCanvas(() => { throw new Error('no canvas'); },
    (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }));
  const bytes = fs.readFileSync(a);
  agPsd.readPsd(bytes, { useImageData: true });
  const times = [];
  for (let i = 0; i < Number(b); i++) {
    const t0 = process.hrtime.bigint();
    agPsd.readPsd(bytes, { useImageData: true });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((x, y) => x - y);
  console.log(times[Math.floor(times.length / 2)]);
} else {
  console.error('unknown command ' + mode);
  process.exit(2);
}
