// Brush previews: the tip coverage against a numpy transcription of its formula, the
// signatures against Python's own SipHash-1-3 (hash() of bytes under PYTHONHASHSEED=0),
// the stroke preview against the stroke renderer painting the same curve, and the texture
// cache: one render per signature, replaced textures released, a byte budget with the
// least recently asked-for entries going first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/splitmix.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "interface/panels/brush/preview.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace {
namespace brush_preview_test {

namespace bp = brush_preview;
using brush::BrushSettings;
using brush::TipShape;

// The coverage formula, transcribed with numpy: argv = tile file (or "-"), flip x, flip y,
// size, hardness, angle, roundness, output file; the output is n*n float64 values.
constexpr const char* kTipOracle = R"PY(
import sys, numpy as np
tile, fx, fy, size, hard, ang, rnd, out = sys.argv[1:9]
n = min(max(int(size), 2), 512); u = n / 2.0; R = u - 1.0
rnd = min(max(float(rnd), 0.01), 1.0); hard = min(max(float(hard), 0.0), 1.0)
th = np.deg2rad(float(ang))
rows, cols = np.mgrid[0:n, 0:n].astype(np.float64)
acc = np.zeros((n, n))
if tile != "-":
    raw = np.fromfile(tile, dtype="<u4", count=2); W, H = int(raw[0]), int(raw[1])
    data = np.fromfile(tile, dtype="<u2", offset=8)
    if W == 0 or H == 0 or data.size != W * H:
        W, H, data = 1, 1, np.zeros(1)
    img = data.reshape(H, W).astype(np.float64)
    k = max(max(W, H) // (2 * n), 1)
    TW, TH = max(-(-W // k), 1), max(-(-H // k), 1)
    cx = np.minimum(np.arange(W) // k, TW - 1); cy = np.minimum(np.arange(H) // k, TH - 1)
    sums = np.zeros((TH, TW)); cnt = np.zeros((TH, TW))
    np.add.at(sums, (cy[:, None].repeat(W, 1), cx[None, :].repeat(H, 0)), img)
    np.add.at(cnt, (cy[:, None].repeat(W, 1), cx[None, :].repeat(H, 0)), 1)
    red = np.where(cnt > 0, sums / np.maximum(cnt, 1) / 65535.0, 0.0)
    pad = np.zeros((TH + 2, TW + 2)); pad[1:-1, 1:-1] = red
    s = max(TW, TH) / (2 * R)
for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
    dx = cols + sx - u; dy = u - (rows + sy)
    xr = dx * np.cos(th) + dy * np.sin(th); yr = (dy * np.cos(th) - dx * np.sin(th)) / rnd
    if fx == "1": xr = -xr
    if fy == "1": yr = -yr
    if tile == "-":
        d = np.hypot(xr, yr); core = hard * R; w = R - core
        edge = np.clip(R + 0.5 - d, 0, 1)
        if w < 0.001:
            v = edge
        else:
            t = np.minimum((d - core) / w, 1.0)
            v = edge * np.where(d <= core, 1.0, (1 - t * t) ** 4)
        v = np.where(d >= R + 0.5, 0.0, v)
    else:
        X = TW / 2 + s * xr - 0.5; Y = TH / 2 - s * yr - 0.5
        inside = (X > -1) & (Y > -1) & (X < TW) & (Y < TH)
        Xc = np.where(inside, X, 0); Yc = np.where(inside, Y, 0)
        x0 = np.floor(Xc); y0 = np.floor(Yc); ax = Xc - x0; ay = Yc - y0
        ix = x0.astype(int) + 1; iy = y0.astype(int) + 1
        v = (pad[iy, ix] * (1 - ax) + pad[iy, ix + 1] * ax) * (1 - ay) + (pad[iy + 1, ix] * (1 - ax) + pad[iy + 1, ix + 1] * ax) * ay
        v = np.where(inside, v, 0.0)
    acc += v
np.clip(acc / 4, 0, 1).astype("<f8").tofile(out)
)PY";

// The file is the width and height as two 32-bit words, then the 16-bit samples, in the host's
// byte order; the script reads them as little-endian. The sample count comes from the vector, not
// from width times height, so a mismatched tile reaches the script still mismatched and takes its
// blank-image branch.
std::filesystem::path write_tile(const tile::GrayTile& t, const std::string& name) {
  const std::filesystem::path p = testing::process_temp_dir() / name;
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(&t.width), 4);
  f.write(reinterpret_cast<const char*>(&t.height), 4);
  f.write(reinterpret_cast<const char*>(t.data.data()), std::streamsize(t.data.size() * 2));
  return p;
}

// Runs the script for one tip and returns its n*n alphas. A null tile is passed as "-", which
// selects the round formula. Both temp files have fixed names, so each call overwrites the
// previous one's; read the result before calling again.
std::vector<double> oracle_alpha(const tile::GrayTile* tile, bool fx, bool fy, std::uint32_t size, float hard,
                                 float angle, float round) {
  const std::string tile_arg = tile ? write_tile(*tile, "brush-preview-tile.bin").string() : "-";
  const std::filesystem::path out = testing::process_temp_dir() / "brush-preview-alpha.bin";
  char nums[160];
  // Nine significant digits are enough for a 32-bit float to survive the trip through text, so the
  // script parses the same value that tip_alpha was given.
  std::snprintf(nums, sizeof nums, "%.9g %.9g %.9g", double(hard), double(angle), double(round));
  std::vector<std::string> args{tile_arg, fx ? "1" : "0", fy ? "1" : "0", std::to_string(size)};
  // The script unpacks eight separate arguments, so the three numbers are split at the spaces
  // again and pushed in the order hardness, angle, roundness.
  std::istringstream split(nums);
  for (std::string w; split >> w;) args.push_back(w);
  args.push_back(out.string());
  const auto run = testing::python_code_oracle(kTipOracle, args);
  EXPECT_EQ(run.status, 0);
  // The length is taken from the file itself, so a script that wrote the wrong number of values is
  // caught by the caller's check against n * n.
  std::vector<double> d(std::filesystem::file_size(out) / sizeof(double));
  std::ifstream f(out, std::ios::binary);
  f.read(reinterpret_cast<char*>(d.data()), std::streamsize(d.size() * sizeof(double)));
  return d;
}

// The noise comes only from the seed, so the same arguments give the same tile on each run.
tile::SharedTile random_tile(std::uint32_t w, std::uint32_t h, std::uint64_t seed) {
  auto t = std::make_shared<tile::GrayTile>();
  t->width = w;
  t->height = h;
  SplitMix64 rng(seed);
  t->data.resize(std::size_t(w) * h);
  for (std::size_t i = 0; i < t->data.size(); ++i) {
    // A soft blob with noise, so that the reduction and the bilinear read both matter.
    const double x = double(i % w) / w - 0.5, y = double(i / w) / h - 0.5;
    // Both coordinates run from -0.5 to 0.5, so the blob is 1 at the centre and reaches 0 at
    // distance 0.5: 1 - 4 * 0.25 = 0. The corners would go negative and are held at 0.
    const double blob = std::max(0.0, 1.0 - 4.0 * (x * x + y * y));
    // The largest possible sum is 50000 + 14999 = 64999, which fits in 16 bits, so the peak of the
    // blob keeps its noise instead of being flattened at 65535.
    t->data[i] = std::uint16_t(std::min(65535.0, blob * 50000.0 + double(rng.next() % 15000)));
  }
  return t;
}

TipShape sampled(tile::SharedTile t) { return TipShape{TipShape::Sampled{std::move(t)}}; }

TEST(BrushPreview, TipAlphaEqualsANumpyTranscription) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  struct Case {
    std::string what;
    TipShape tip;
    bool fx, fy;
    std::uint32_t size;
    float hard, angle, round;
  };
  const auto big = random_tile(300, 120, 1);
  // A copy of the 10x10 tile loses one sample, leaving 99 where its header promises 100.
  auto mismatched = std::make_shared<tile::GrayTile>(*random_tile(10, 10, 2));
  mismatched->data.pop_back();
  // Only the small image is present here; the last member, the full image, is null. The 900x400 is
  // the stored size, while the pixels to sample are 40x18.
  tile::StoredTile small_only{"stored-key", 900, 400, random_tile(40, 18, 3), nullptr};
  tile::StoredTile loaded = small_only;
  loaded.full = random_tile(900, 400, 4);
  // The cases aim at the branches of the formula. Size 2 gives radius 0, where only the half-pixel
  // edge is left; roundness 0 is raised to 0.01; size 700 is cut to 512, so it must equal the case
  // before it. The 300x120 tile at size 36 is first reduced by 300 / 72 = 4 to 75x30, while the
  // 40x18 one at size 50 is read unreduced.
  const Case cases[] = {
      {"round hard 2", {}, false, false, 2, 1.0f, 0.0f, 1.0f},
      {"round hard 36", {}, false, false, 36, 1.0f, 0.0f, 1.0f},
      {"round soft 34", {}, false, false, 34, 0.0f, 0.0f, 1.0f},
      {"round half, ellipse 90", {}, false, false, 37, 0.5f, 90.0f, 0.5f},
      {"roundness 0", {}, false, false, 40, 0.7f, 30.0f, 0.0f},
      {"round flipped", {}, true, true, 41, 0.3f, -45.0f, 0.35f},
      {"round 512", {}, false, false, 512, 0.8f, 12.0f, 0.9f},
      {"beyond 512", {}, false, false, 700, 0.8f, 12.0f, 0.9f},
      {"sampled 300x120", sampled(big), false, false, 36, 1.0f, 0.0f, 1.0f},
      {"sampled turned", sampled(big), true, false, 64, 1.0f, 33.0f, 0.6f},
      {"sampled mismatched", sampled(mismatched), false, false, 34, 1.0f, 0.0f, 1.0f},
      {"stored small image", TipShape{small_only}, false, true, 50, 1.0f, 0.0f, 1.0f},
      {"stored full image", TipShape{loaded}, false, false, 256, 1.0f, 170.0f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> ours = bp::tip_alpha(c.tip, c.fx, c.fy, c.size, c.hard, c.angle, c.round);
    // The oracle gets the pixels the tip should be drawn from: the full image of a stored tile if
    // it has one, otherwise its small one. A default tip matches neither alternative, stays null
    // and is compared with the round formula.
    const tile::GrayTile* tile = nullptr;
    if (const auto* s = std::get_if<TipShape::Sampled>(&c.tip.value)) tile = s->tile.get();
    if (const auto* s = std::get_if<tile::StoredTile>(&c.tip.value)) tile = s->full ? s->full.get() : s->preview.get();
    const std::vector<double> want = oracle_alpha(tile, c.fx, c.fy, c.size, c.hard, c.angle, c.round);
    // The same clamp to 2..512 as in the script. Both lengths are asserted before the loop, which
    // indexes the two vectors together.
    const std::size_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(c.size, 2), 512);
    ASSERT_EQ(ours.size(), n * n);
    ASSERT_EQ(want.size(), n * n);
    double worst = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(double(ours[i]) - want[i]));
    // Ours are 32-bit floats and the script works in 64-bit, so the results are compared within a
    // tolerance rather than for equality.
    EXPECT_LE(worst, 1e-6);
  }
  // A mismatched tile is a blank tip.
  for (float a : bp::tip_alpha(sampled(mismatched), false, false, 34, 1, 0, 1)) ASSERT_EQ(a, 0.0f);
}

// A check that does not depend on the transcription: the alphas of a hard round tip must add up to
// the area of its disc. The radius is one pixel short of half the size, so size 64 gives R = 31
// and an area of about 3019, with 1% allowed for the soft edge.
TEST(BrushPreview, AHardDiscSumsToPiRSquared) {
  for (std::uint32_t size : {64u, 200u, 512u}) {
    const std::vector<float> a = bp::tip_alpha({}, false, false, size, 1.0f, 0.0f, 1.0f);
    double sum = 0.0;
    for (float v : a) sum += v;
    const double R = size / 2.0 - 1.0;
    EXPECT_NEAR(sum, std::numbers::pi * R * R, 0.01 * std::numbers::pi * R * R) << size;
  }
  // The ellipse of angle 90 and roundness 0.5 stands upright.
  const std::vector<float> e = bp::tip_alpha({}, false, false, 40, 1.0f, 90.0f, 0.5f);
  // Worked through with R = 19: this pixel's centre is 17.5 above the middle, and the 90 degree
  // turn puts that distance on the long axis, where 17.5 is still inside.
  EXPECT_GT(e[2 * 40 + 20], 0.5f);   // near the top, on the middle column
  // Here the 17.5 falls on the short axis and is divided by the roundness: 17.5 / 0.5 = 35, well
  // past the edge at 19.5, so the value is exactly zero.
  EXPECT_EQ(e[20 * 40 + 2], 0.0f);   // near the left, on the middle row
}

// Python's hash() of bytes is SipHash-1-3 with zero keys under PYTHONHASHSEED=0; the
// script builds each signature's bytes from the values given and prints the digests.
constexpr const char* kSigOracle = R"PY(
import sys, json, struct
import numpy as np
M = (1 << 64) - 1
def h(b): return hash(bytes(b)) & M
def lenb(b): return struct.pack('<Q', len(b)) + b
def f32(v):
    return np.format_float_positional(np.float32(v), unique=True, trim='0') if v == v else 'null'
def dump(v):
    if isinstance(v, bool): return 'true' if v else 'false'
    if isinstance(v, float): return f32(v)
    if isinstance(v, int): return str(v)
    if isinstance(v, str): return json.dumps(v)
    if isinstance(v, list): return '[' + ','.join(dump(x) for x in v) + ']'
    return '{' + ','.join(json.dumps(k) + ':' + dump(x) for k, x in v.items()) + '}'
def tile(w, hh, samples):
    out = struct.pack('<IIQ', w, hh, len(samples))
    step = max(1, len(samples) // 4096)
    for i in range(0, len(samples), step): out += struct.pack('<H', samples[i])
    return out
def shape(t):
    if t == 'round': return b'\0'
    if 'sampled' in t:
        s = t['sampled']; return tile(s['w'], s['h'], s['data'])
    s = t['stored']
    return s['key'].encode() + b'\xff' + struct.pack('<II', s['width'], s['height']) + bytes([1 if s['loaded'] else 0])
req = json.load(open(sys.argv[1]))
out = []
for t in req['tips']:
    pose = shape(t['tip']) + struct.pack('<fff', t['hardness'], t['angle'], t['roundness'])
    out.append(h(pose + bytes([t['fx'], t['fy']])))
    out.append(h(struct.pack('<QI', h(pose + b'\0\0'), t['size']) + lenb(bytes(t['ink']))))
for b in req['brushes']:
    x = b['brush']
    keys = lambda o, ks: {k: o[k] for k in ks}
    by = lenb(dump([x[k] for k in ['size', 'hardness', 'spacing', 'opacity', 'flow', 'pressureSize', 'pressureOpacity', 'erase', 'mode', 'angle', 'roundness']]).encode())
    by += lenb(dump([x[k] for k in ['flipX', 'flipY', 'aliased', 'noise', 'wetEdges', 'buildUp', 'buildUpRate', 'protectTexture', 'seed']]).encode())
    six = [keys(x['shapeDynamics'], ['enabled', 'size', 'tiltScale', 'angle', 'roundness', 'flipXJitter', 'flipYJitter', 'brushProjection']),
           keys(x['scattering'], ['enabled', 'scatter', 'bothAxes', 'count', 'countJitter']),
           keys(x['colorDynamics'], ['enabled', 'perTip', 'fgBg', 'hueJitter', 'saturationJitter', 'brightnessJitter', 'purity']),
           keys(x['transfer'], ['enabled', 'opacity', 'flow', 'wetness', 'mix']),
           keys(x['pose'], ['enabled', 'tiltX', 'tiltY', 'rotation', 'pressure', 'overrideTilt', 'overrideRotation', 'overridePressure']),
           keys(x['smoothing'], ['amount', 'pulledString', 'catchUp', 'catchUpOnEnd', 'adjustForZoom'])]
    by += lenb(dump(six).encode())
    by += shape(x['tip'])
    d = x['dualBrush']
    by += lenb(dump([d[k] for k in ['enabled', 'mode', 'size', 'hardness', 'roundness', 'angle', 'spacing', 'scatter', 'bothAxes', 'count', 'flip']]).encode())
    by += shape(d['tip'])
    t = x['texture']
    by += lenb(dump([t[k] for k in ['enabled', 'invert', 'scale', 'brightness', 'contrast', 'eachTip', 'mode', 'depth', 'depthJitter']]).encode())
    p = t['pattern']['procedural']
    by += lenb(dump({'procedural': {'style': p['style'], 'size': p['size'], 'seed': p['seed']}}).encode())
    sig = h(by)
    out.append(sig)
    out.append(h(struct.pack('<QII', sig, b['w'], b['h']) + lenb(bytes(b['ink']))))
print(' '.join(str(v) for v in out))
)PY";

// Each case exists twice, as the C++ value that is hashed here and as JSON from which the script
// rebuilds the bytes. A field added to a signature, or moved within it, needs the same change in
// the script, because the order of the bytes decides the digest.
TEST(BrushPreview, SignaturesArePythonsHashOfTheSameBytes) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  ::setenv("PYTHONHASHSEED", "0", 1);
  // One tip case. The described member is the JSON twin of tip and is written by hand, so the two
  // must be kept in step.
  struct Tip {
    TipShape tip;
    json::Value described;
    bp::TipPose pose;
    bool fx, fy;
    std::uint32_t size;
    bp::Ink ink;
  };
  // 35 samples give a step of 1, so here each sample enters the hash.
  const auto small = random_tile(7, 5, 9);
  const auto large = random_tile(150, 130, 10);  // 19500 samples: read every 4th
  auto tile_json = [](const tile::GrayTile& t) {
    json::Array data;
    for (std::uint16_t v : t.data) data.push_back(json::Value(std::uint64_t(v)));
    return json::Value(json::Object{{"sampled", json::Object{{"w", std::uint64_t(t.width)},
                                                             {"h", std::uint64_t(t.height)},
                                                             {"data", std::move(data)}}}});
  };
  // The key holds a non-ASCII letter, so the test also fixes that its UTF-8 bytes are hashed. The
  // script follows them with a 0xff byte, which cannot occur in UTF-8 and so marks the end of the
  // key.
  tile::StoredTile stored{"Stored Ñ tip", 900, 400, small, nullptr};
  tile::StoredTile stored_loaded = stored;
  // In the hashed bytes this changes only the final flag from 0 to 1; the pixels of a stored tile
  // are not part of them.
  stored_loaded.full = large;
  auto stored_json = [](const tile::StoredTile& s) {
    return json::Value(json::Object{{"stored", json::Object{{"key", s.key},
                                                            {"width", std::uint64_t(s.width)},
                                                            {"height", std::uint64_t(s.height)},
                                                            {"loaded", bool(s.full)}}}});
  };
  const std::vector<Tip> tips = {
      {{}, json::Value("round"), {1.0f, 0.0f, 1.0f}, false, false, 36, {255, 255, 255, 255}},
      {{}, json::Value("round"), {0.25f, -30.5f, 0.1f}, true, false, 34, {12, 200, 3, 7}},
      {sampled(small), tile_json(*small), {0.5f, 90.0f, 0.5f}, false, true, 2, {1, 2, 3, 4}},
      {sampled(large), tile_json(*large), {1.0f, 0.0f, 1.0f}, true, true, 512, {9, 9, 9, 9}},
      {TipShape{stored}, stored_json(stored), {1.0f, 0.0f, 1.0f}, false, false, 36, {0, 0, 0, 255}},
      {TipShape{stored_loaded}, stored_json(stored_loaded), {1.0f, 0.0f, 1.0f}, false, false, 36, {0, 0, 0, 255}},
  };
  // Settings from several of the hashed groups move off their usual values. A fraction such as
  // 0.333f matters because the script hashes numbers as text, so both sides must print the same
  // shortest decimal form.
  BrushSettings textured;
  textured.size = 37.5f;
  textured.spacing = 0.25f;
  textured.texture.enabled = true;
  textured.texture.pattern.value = brush::Pattern::Procedural{brush::PatternStyle::Dots, 300, 7};
  textured.shape_dynamics.size.jitter = 0.333f;
  textured.shape_dynamics.size.control = brush::Control::PenTilt;
  textured.dual_brush.count = 4;
  textured.mode = BlendMode::Multiply;
  // Larger than 32 bits can hold, so a seed cut short on the way would change the digest.
  textured.seed = 12345678901234ull;
  struct Stroke {
    BrushSettings b;
    std::uint32_t w, h;
    bp::Ink ink;
  };
  const std::vector<Stroke> strokes = {{BrushSettings{}, 488, 76, {230, 230, 230, 255}}, {textured, 200, 50, {1, 2, 3, 4}}};
  json::Array tip_req;
  auto u = [](std::uint64_t v) { return json::Value(v); };
  // Widening a float to double is exact, so when the script packs it back to 32 bits it gets the
  // original value, even for 0.1f. The flips travel as 0 or 1, which the script turns into single
  // bytes.
  for (const Tip& t : tips)
    tip_req.push_back(json::Object{{"tip", t.described},
                                   {"hardness", double(t.pose.hardness)},
                                   {"angle", double(t.pose.angle)},
                                   {"roundness", double(t.pose.roundness)},
                                   {"fx", u(t.fx)},
                                   {"fy", u(t.fy)},
                                   {"size", u(t.size)},
                                   {"ink", json::Array{u(t.ink[0]), u(t.ink[1]), u(t.ink[2]), u(t.ink[3])}}});
  // The brushes travel as texts so that Python reads their keys in written order.
  std::string req = "{\"tips\":" + json::write_compact(json::Value(std::move(tip_req))) + ",\"brushes\":[";
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (i > 0) req += ",";
    req += "{\"brush\":" + brush::to_text(strokes[i].b) + ",\"w\":" + std::to_string(strokes[i].w) +
           ",\"h\":" + std::to_string(strokes[i].h) + ",\"ink\":[" + std::to_string(strokes[i].ink[0]) + "," +
           std::to_string(strokes[i].ink[1]) + "," + std::to_string(strokes[i].ink[2]) + "," +
           std::to_string(strokes[i].ink[3]) + "]}";
  }
  req += "]}";
  const std::filesystem::path file = testing::process_temp_dir() / "brush-preview-sigs.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script opens it.
  std::ofstream(file) << req;
  // Python reads PYTHONHASHSEED only when it starts, so the variable has to be set before this
  // call.
  const auto run = testing::python_code_oracle(kSigOracle, {file.string()});
  ASSERT_EQ(run.status, 0);
  std::istringstream in(run.out);
  std::vector<std::uint64_t> want;
  // The script masks its hashes to 64 bits, which turns Python's negative values into the unsigned
  // ones that are read here.
  for (std::uint64_t v; in >> v;) want.push_back(v);
  // Two digests for each case: 2 * (6 + 2) = 16. This is asserted because the loops below index
  // without a check.
  ASSERT_EQ(want.size(), 2 * (tips.size() + strokes.size()));
  // One index walks the digests in the order the script printed them: the tips first, then the
  // strokes, and for each the plain signature before the texture signature. The checks below must
  // keep that order.
  std::size_t i = 0;
  for (const Tip& t : tips) {
    EXPECT_EQ(bp::tip_sig(t.tip, t.fx, t.fy, t.pose.hardness, t.pose.angle, t.pose.roundness), want[i++]);
    // The texture signature takes the tip signature with the flips off.
    EXPECT_EQ(bp::tip_texture_sig(t.tip, t.pose, t.size, t.ink), want[i++]);
  }
  // The texture signature hashes the brush signature together with the width, height and ink, so a
  // wrong preview_sig fails both lines.
  for (const Stroke& s : strokes) {
    EXPECT_EQ(bp::preview_sig(s.b), want[i++]);
    EXPECT_EQ(bp::stroke_texture_sig(s.b, s.w, s.h, s.ink), want[i++]);
  }
}

// Six fields outside the signature are changed at once and must leave it alone. The fields inside
// are changed one at a time, so that no change can hide behind another.
TEST(BrushPreview, SettingsOutsideTheSignatureKeepItAndSettingsInsideChangeIt) {
  const BrushSettings base;
  const std::uint64_t sig = bp::preview_sig(base);
  BrushSettings b = base;
  b.color = {0.2f, 0.4f, 0.6f, 1.0f};
  b.background = {0, 0, 0, 1};
  b.locks.texture = true;
  b.mixer.wet = 0.9f;
  b.spacing_enabled = false;
  b.square = true;
  EXPECT_EQ(bp::preview_sig(b), sig);
  // Each edit starts from a fresh copy of the base brush. It must set a value other than the
  // default, or the signature would rightly stay the same.
  auto changed = [&](auto edit) {
    BrushSettings c = base;
    edit(c);
    return bp::preview_sig(c) != sig;
  };
  EXPECT_TRUE(changed([](BrushSettings& c) { c.size = 21; }));
  EXPECT_TRUE(changed([](BrushSettings& c) { c.seed = 1; }));
  // The script's bytes include a group's fields whether or not the group is enabled, so the jitter
  // counts without switching the dynamics on.
  EXPECT_TRUE(changed([](BrushSettings& c) { c.shape_dynamics.size.jitter = 0.5f; }));
  EXPECT_TRUE(changed([](BrushSettings& c) { c.smoothing.amount = 0.5f; }));
  EXPECT_TRUE(changed([](BrushSettings& c) { c.dual_brush.flip = true; }));
  EXPECT_TRUE(changed([](BrushSettings& c) { c.texture.pattern.value = brush::Pattern::Procedural{brush::PatternStyle::Noise, 128, 1}; }));
  EXPECT_TRUE(changed([](BrushSettings& c) { c.tip = sampled(random_tile(4, 4, 1)); }));
}

// The stroke preview is the renderer's stroke of the 65-point curve, transcribed here.
TEST(BrushPreview, TheStrokePreviewIsTheRenderersStrokeOfTheCurve) {
  // The two brushes take both sides of the scaling: size 100 is too big for the strip and shrinks,
  // size 10 fits and keeps its size.
  BrushSettings soft;
  soft.size = 100;
  soft.hardness = 0.3f;
  soft.dual_brush.size = 50;
  BrushSettings small;
  small.size = 10;
  small.shape_dynamics.enabled = true;
  small.shape_dynamics.size.jitter = 0.4f;
  for (const BrushSettings& b : {soft, small}) {
    const std::uint32_t W = 488, H = 76;
    const std::array<float, 4> ink{230, 231, 232, 255};
    BrushSettings painted = b;
    // The tip may fill 55% of the height, and is never enlarged. With H = 76 that is 41.8 pixels:
    // size 100 gives k = 0.418, while size 10 gives 4.18, which is cut to 1.
    const float k = std::min(0.55f * float(H) / std::max(b.size, 1.0f), 1.0f);
    painted.size = std::max(b.size * k, 1.0f);
    // The dual tip shrinks by the main tip's factor, not by one of its own, which keeps the
    // proportion between the two.
    painted.dual_brush.size = std::max(b.dual_brush.size * k, 1.0f);
    // The ink arrives as 0..255 and takes the place of the brush's own colour, which is why colour
    // is not part of the brush signature.
    painted.color = {230 / 255.0f, 231 / 255.0f, 232 / 255.0f, 1.0f};
    painted.erase = false;
    painted.build_up = false;
    // A fixed seed makes jitter repeatable. The small brush has size jitter, so another seed here
    // could paint other pixels than the preview does.
    painted.seed = 7;
    std::vector<paint::StrokePoint> pts;
    for (int i = 0; i <= 64; ++i) {
      const double t = i / 64.0;
      paint::StrokePoint p;
      // Ten pixels are left free at each end, so x runs from 10 to 478 for W = 488.
      p.x = i == 64 ? W - 10.0 : (W - 20.0) * t + 10.0;
      // One full sine wave about the middle line. For H = 76 the swing is 16.72 around 38; the
      // minus sign sends the first half towards smaller y, down to 21.28 at a quarter of the way.
      p.y = H / 2.0 + 0.22 * H * std::sin(-2.0 * std::numbers::pi * (i == 64 ? 1.0 : t));
      // Half a sine wave: full pressure at the middle point, i = 32, falling to a floor of 0.05 at
      // both ends.
      p.pressure = i == 64 ? 0.05f : float(std::max(std::sin(std::numbers::pi * t), 0.05));
      pts.push_back(p);
    }
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    (void)paint::render::render_stroke(s, painted, pts, nullptr, false, 1.0f);
    std::vector<std::array<float, 4>> px(std::size_t(W) * H);
    s.read_rgba_into(Rect{0, 0, std::int32_t(W), std::int32_t(H)}, px);
    std::vector<std::uint8_t> want;
    for (const auto& p : px)
      for (float c : p) want.push_back(std::uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
    const std::vector<std::uint8_t> got = bp::preview_pixels(b, W, H, ink);
    // The comparison is exact, byte for byte, so the rounding of the channels above has to match
    // the preview's as well.
    EXPECT_TRUE(got == want);
    std::size_t painted_px = 0;
    // Starts at byte 3 and steps by 4 to count the pixels whose alpha is above 0. Without this,
    // two blank images would pass as equal.
    for (std::size_t i = 3; i < got.size(); i += 4) painted_px += got[i] > 0;
    EXPECT_GT(painted_px, 500u) << "the curve shows";
  }
  EXPECT_FLOAT_EQ(bp::preview_brush(soft, 76, {1, 1, 1, 1}).size, 41.8f);
  // On its own a size of 50 would scale by 0.836; the expected 20.9 shows that the main tip's
  // 0.418 is used.
  EXPECT_FLOAT_EQ(bp::preview_brush(soft, 76, {1, 1, 1, 1}).dual_brush.size, 50.0f * 0.418f);
  EXPECT_FLOAT_EQ(bp::preview_brush(small, 76, {1, 1, 1, 1}).size, 10.0f);
}

// A context whose frames ask for previews.
struct Frames {
  ui::Context ctx;
  // Carried from one run to the next, so that each frame is a sixtieth of a second later than the
  // last.
  double time = 1.0;
  template <class F>
  void run(F&& body) {
    ui::RawInput raw;
    raw.screen_size = {400.0f, 300.0f};
    raw.time = (time += 1.0 / 60.0);
    (void)ctx.run(std::move(raw), [&](ui::Ui&) { body(ctx); });
  }
};

TEST(BrushPreview, OneRenderPerSignatureAndAReplacedTextureIsReleased) {
  Frames f;
  BrushSettings b;
  const bp::Ink ink{200, 200, 200, 255};
  std::uint64_t first = 0;
  // Key, brush, image size and ink are the same on all five frames, so only the first may render.
  for (int i = 0; i < 5; ++i) f.run([&](ui::Context& c) { first = bp::stroke_texture(c, "settings-strip", b, 120, 40, ink)->id; });
  EXPECT_EQ(bp::stats(f.ctx).renders, 1u);
  // Colour, locks and mixer do not show.
  b.color = {1, 0, 0, 1};
  b.locks.pose = true;
  b.mixer.load = 0.1f;
  f.run([&](ui::Context& c) { (void)bp::stroke_texture(c, "settings-strip", b, 120, 40, ink); });
  EXPECT_EQ(bp::stats(f.ctx).renders, 1u);
  // A size change renders again and the old texture goes once its passes are over.
  b.size = 33;
  std::uint64_t second = 0;
  f.run([&](ui::Context& c) { second = bp::stroke_texture(c, "settings-strip", b, 120, 40, ink)->id; });
  EXPECT_EQ(bp::stats(f.ctx).renders, 2u);
  EXPECT_NE(first, second);
  // The same request goes on for three more frames, which gives the old texture time to be
  // released without causing another render.
  for (int i = 0; i < 3; ++i) f.run([&](ui::Context& c) { (void)bp::stroke_texture(c, "settings-strip", b, 120, 40, ink); });
  EXPECT_FALSE(f.ctx.textures().info(first).has_value()) << "the replaced texture is released";
  EXPECT_TRUE(f.ctx.textures().info(second).has_value());
  // The new texture took over the entry of the same key; it did not add a second one.
  EXPECT_EQ(bp::stats(f.ctx).entries, 1u);
  // The ink and the size of the image are part of the signature; two keys hold two textures.
  f.run([&](ui::Context& c) { (void)bp::stroke_texture(c, "settings-strip", b, 120, 40, {1, 2, 3, 255}); });
  f.run([&](ui::Context& c) { (void)bp::stroke_texture(c, "settings-strip", b, 121, 40, {1, 2, 3, 255}); });
  // Two so far, one for the new ink and one for the width going from 120 to 121.
  EXPECT_EQ(bp::stats(f.ctx).renders, 4u);
  f.run([&](ui::Context& c) {
    (void)bp::tip_texture(c, "tip-a", {}, {}, 36, ink);
    (void)bp::tip_texture(c, "tip-b", {}, {}, 36, ink);
  });
  // The strip's key and the two tip keys. The tips have identical arguments and still render once
  // each, because an entry belongs to its key and is not shared by signature; that takes the
  // renders from 4 to 6.
  EXPECT_EQ(bp::stats(f.ctx).entries, 3u);
  EXPECT_EQ(bp::stats(f.ctx).renders, 6u);
}

// The mended fault: the cache holds its textures under a byte budget, the least recently
// asked-for first out; a key that went is simply rendered again.
TEST(BrushPreview, TheCacheStaysWithinItsBudgetLeastRecentFirstOut) {
  Frames f;
  const bp::Ink ink{200, 200, 200, 255};
  // Bytes of one 36x36 texture at four bytes a pixel: 5184.
  const std::uint64_t one = 36ull * 36 * 4;
  // Room for exactly ten of these textures. The call names no context, so the budget is not tied
  // to this one and has to be put back at the end.
  bp::set_budget(one * 10);
  // An empty frame comes first so that the context's own textures exist before they are counted.
  f.run([](ui::Context&) {});
  const std::size_t base = f.ctx.textures().count();  // the font atlas and the like
  // A sweep of many preset names and widths, as a resized picker asks for them.
  for (int frame = 0; frame < 20; ++frame)
    f.run([&](ui::Context& c) {
      // Ten new keys a frame plus the kept one make eleven requests against room for ten, so
      // entries have to go even within a single frame. Over the 20 frames 201 different keys are
      // asked for.
      for (int k = 0; k < 10; ++k) {
        (void)bp::tip_texture(c, "brushes-tip-" + std::to_string(frame) + ":" + std::to_string(k), {}, {}, 36, ink);
      }
      // One key asked for on every frame stays.
      (void)bp::tip_texture(c, "brushes-tip:kept", {}, {}, 36, ink);
    });
  EXPECT_LE(bp::stats(f.ctx).bytes, one * 10);
  EXPECT_LE(bp::stats(f.ctx).entries, 10u);
  // The kept key was the last one asked for, so it is the most recent entry, while the first key
  // of frame 0 has 200 requests after it.
  EXPECT_TRUE(bp::held_signature(f.ctx, "brushes-tip:kept").has_value());
  EXPECT_FALSE(bp::held_signature(f.ctx, "brushes-tip-0:0").has_value());
  // These frames ask for no preview, so they add no texture while the evicted ones are being
  // freed.
  for (int i = 0; i < 3; ++i) f.run([](ui::Context& c) { (void)bp::stats(c); });
  EXPECT_LE(f.ctx.textures().count(), base + 10) << "evicted textures are freed";
  // Taken just before the request, so that the check below counts that one render and not those of
  // the sweep.
  const std::uint64_t renders = bp::stats(f.ctx).renders;
  f.run([&](ui::Context& c) { (void)bp::tip_texture(c, "brushes-tip-0:0", {}, {}, 36, ink); });
  EXPECT_EQ(bp::stats(f.ctx).renders, renders + 1) << "a miss renders again";
  // Restores the default so that later tests in the same process do not run with room for only ten
  // small textures.
  bp::set_budget(bp::kDefaultBudget);
}

}  // namespace brush_preview_test
}  // namespace
}  // namespace brevanto::interface
