// The PSD smart-object oracle: ag-psd (npm, a PSD reader and writer in JavaScript, not ours)
// reads the placed layers and linked files of files the tests wrote, and writes files with
// placed layers of its own.
//   node psd_smart_oracle.js MODULES COMMAND ...   (MODULES: the folder holding ag-psd)
//   layers FILE            one JSON object: {layers: [{name, id, placed, transform,
//                          nonAffineTransform, width, height, warp, filters: [{type, radius,
//                          opacity, enabled}], filterEnabled}], linkedFiles: [{id, name,
//                          size}], masks: [filter-effects mask ids]}
//   fixture OUT CONTENTS   a 60 x 40 RGB file: a gradient background and a placed layer showing
//                          CONTENTS (a PNG) rotated and arc-warped, with a Gaussian Blur
//                          smart filter and its mask (black over x 10..30, y 5..35); the
//                          layer's pixels are those the file stores
//   descriptor FILE        one JSON object: the versioned descriptor FILE holds, as ag-psd's
//                          own descriptor reader gives it (class ids under "_classID")
//   time FILE N            milliseconds per readPsd and per writePsd of the file, medians of
//                          N runs after one warm-up, node's start-up not included
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const agPsd = require(path.join(modules, 'ag-psd'));
const command = process.argv[3];

function walk(layers, out) {
  for (const l of layers || []) {
    if (l.children) walk(l.children, out);
    else out.push(l);
  }
  return out;
}

function num(v) {
  return typeof v === 'object' && v !== null && 'value' in v ? v.value : v;
}

if (command === 'layers') {
  const psd = agPsd.readPsd(fs.readFileSync(process.argv[4]), { skipLayerImageData: true, skipCompositeImageData: true, skipThumbnail: true });
  const layers = walk(psd.children, []).filter((l) => l.placedLayer).map((l) => {
    const p = l.placedLayer;
    return {
      name: l.name,
      id: p.id,
      placed: p.placed || '',
      transform: p.transform,
      nonAffineTransform: p.nonAffineTransform || null,
      width: p.width,
      height: p.height,
      warp: p.warp ? { style: p.warp.style, value: p.warp.value || 0 } : null,
      filterEnabled: p.filter ? p.filter.enabled : null,
      filters: p.filter ? p.filter.list.map((f) => ({ type: f.type, radius: f.filter && f.filter.radius ? num(f.filter.radius) : null, opacity: f.opacity, enabled: f.enabled })) : [],
    };
  });
  const linkedFiles = (psd.linkedFiles || []).map((f) => ({ id: f.id, name: f.name, size: f.data ? f.data.length : -1 }));
  const masks = (psd.filterEffectsMasks || []).map((m) => m.id);
  process.stdout.write(JSON.stringify({ layers, linkedFiles, masks }));
} else if (command === 'fixture') {
  const W = 60, H = 40;
  const contents = fs.readFileSync(process.argv[5]);
  // The background: a gradient whose every pixel of a row differs (a test finds it on the
  // screen by its top row).
  const white = new Uint8ClampedArray(W * H * 4);
  for (let y = 0; y < H; ++y)
    for (let x = 0; x < W; ++x) {
      const i = 4 * (y * W + x);
      white[i] = 4 * x; white[i + 1] = 255 - 3 * x; white[i + 2] = 6 * y; white[i + 3] = 255;
    }
  // The placed layer's stored pixels: a rotated patch of colour.
  const px = new Uint8ClampedArray(W * H * 4);
  for (let y = 0; y < H; ++y)
    for (let x = 0; x < W; ++x) {
      const inside = Math.abs((x - 30) + (y - 20)) < 14 && Math.abs((x - 30) - (y - 20)) < 20;
      const i = 4 * (y * W + x);
      px[i] = 200; px[i + 1] = 40 + y * 3; px[i + 2] = 90; px[i + 3] = inside ? 255 : 0;
    }
  const c = Math.cos(Math.PI / 6), s = Math.sin(Math.PI / 6);
  const corner = (u, v) => [18 + 2 * (u * c - v * s), 8 + 2 * (u * s + v * c)];
  const quad = [...corner(0, 0), ...corner(16, 0), ...corner(16, 8), ...corner(0, 8)];
  // The smart filter's mask: black over the left half of (10, 5)-(50, 35), white elsewhere.
  const plane = (v) => new Uint8Array(W * H).fill(v);
  const channels = new Array(26).fill(undefined);
  channels[0] = { compressionMode: 0, data: plane(200) };
  channels[1] = { compressionMode: 0, data: plane(100) };
  channels[2] = { compressionMode: 0, data: plane(90) };
  channels[25] = { compressionMode: 0, data: plane(255) };
  const mask = new Uint8Array(40 * 30);
  for (let y = 0; y < 30; ++y) for (let x = 0; x < 40; ++x) mask[y * 40 + x] = x < 20 ? 0 : 255;
  const psd = {
    width: W, height: H,
    filterEffectsMasks: [{ id: '7d1e2f30-4a5b-4c6d-8e9f-a0b1c2d3e4f5', top: 0, left: 0, bottom: H, right: W, depth: 8, channels,
                           extra: { top: 5, left: 10, bottom: 35, right: 50, compressionMode: 0, data: mask } }],
    imageData: { width: W, height: H, data: white },
    linkedFiles: [{ id: '5f0c8d2e-1a2b-4c3d-9e8f-0123456789ab', name: 'dot.png', data: contents }],
    children: [
      { name: 'Background', imageData: { width: W, height: H, data: white } },
      {
        name: 'Placed', top: 0, left: 0, imageData: { width: W, height: H, data: px },
        placedLayer: {
          id: '5f0c8d2e-1a2b-4c3d-9e8f-0123456789ab', placed: '7d1e2f30-4a5b-4c6d-8e9f-a0b1c2d3e4f5', type: 'raster',
          transform: quad, width: 16, height: 8,
          warp: { style: 'arc', value: 30, perspective: 0, perspectiveOther: 0, rotate: 'horizontal',
                  bounds: { top: { units: 'Pixels', value: 0 }, left: { units: 'Pixels', value: 0 }, bottom: { units: 'Pixels', value: 8 }, right: { units: 'Pixels', value: 16 } },
                  uOrder: 4, vOrder: 4 },
          filter: {
            enabled: true, validAtPosition: true, maskEnabled: true, maskLinked: false, maskExtendWithWhite: true,
            list: [{ type: 'gaussian blur', name: 'Gaussian Blur...', opacity: 1, blendMode: 'normal', enabled: true, hasOptions: true,
                     foregroundColor: { r: 0, g: 0, b: 0 }, backgroundColor: { r: 255, g: 255, b: 255 },
                     filter: { radius: { units: 'Pixels', value: 2 } } }],
          },
        },
      },
    ],
  };
  fs.writeFileSync(process.argv[4], agPsd.writePsdBuffer(psd, { noBackground: false }));
} else if (command === 'descriptor') {
  const bytes = fs.readFileSync(process.argv[4]);
  const { createReader } = require(path.join(modules, 'ag-psd', 'dist', 'psdReader'));
  const reader = createReader(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const read = require(path.join(modules, 'ag-psd', 'dist', 'descriptor')).readVersionAndDescriptor;
  process.stdout.write(JSON.stringify(read(reader, true)));
} else if (command === 'time') {
  // Pixels decoded into plain arrays (node has no canvas).
  agPsd.initializeCanvas(() => { throw new Error('no canvas'); },
    (w, h) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }));
  const bytes = fs.readFileSync(process.argv[4]);
  const n = Number(process.argv[5]);
  const median = (a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
  let psd = agPsd.readPsd(bytes, { useImageData: true });
  agPsd.writePsdBuffer(psd);
  const reads = [], writes = [];
  for (let i = 0; i < n; ++i) {
    let t = process.hrtime.bigint();
    psd = agPsd.readPsd(bytes, { useImageData: true });
    reads.push(Number(process.hrtime.bigint() - t) / 1e6);
    t = process.hrtime.bigint();
    agPsd.writePsdBuffer(psd);
    writes.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  process.stdout.write(JSON.stringify({ read: median(reads), write: median(writes) }));
} else {
  process.stderr.write('unknown command\n');
  process.exit(2);
}
