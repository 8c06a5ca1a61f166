// Transform construction (linking two profiles through the connection space) and
// compilation into the fast forms.
#include "cms/transform/transform.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/assert.hpp"

namespace brevanto::transform {
namespace {

using clut::Clut;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Pcs;
using profile::Profile;
using profile::Xyz3;

// The connection-space white: it stands in for the stored white in absolute_white and is the fixed
// point of the black point scaling in link_stages.
constexpr Xyz3 kWhite = profile::kD50;

// Returns true when a device link, abstract or named colour profile can't be one side of a link.
// Such a profile passes if its colour space is Lab, its present a2b tables give 3 outputs and its
// present b2a tables take 3 inputs; absent tables are skipped.
bool refused_class(const Profile& p) {
  using K = profile::ProfileClass::Kind;
  const K k = p.class_.kind;
  if (k != K::DeviceLink && k != K::Abstract && k != K::NamedColor) return false;
  if (p.color_space.kind != ColorSpace::Kind::Lab) return true;
  for (const auto& l : p.a2b)
    if (l && l->outputs != 3) return true;
  for (const auto& l : p.b2a)
    if (l && l->inputs != 3) return true;
  return false;
}

std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // Whole numbers come out of to_chars without a point, so 1 becomes "1.0"; infinities and NaN are
  // left as they are.
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string white_text(const Xyz3& w) {
  return "[" + shortest(w[0]) + ", " + shortest(w[1]) + ", " + shortest(w[2]) + "]";
}

// Display profiles below version 4 report D50 whatever white they store, so an absolute link
// between two of them has ratios of 1 and gets no scaling stage.
Xyz3 absolute_white(const Profile& p) {
  if (p.version[0] < 4 && p.class_.kind == profile::ProfileClass::Kind::Display) return kWhite;
  return p.white_point;
}

// Computes k[i] * in[i] + offset[i] per channel. Coefficients are row-major, the order
// apply_matrix reads them in.
Stage diag_stage(const Xyz3& k, const Xyz3& offset) {
  pipeline::Matrix m;
  m.coeffs = {k[0], 0.0, 0.0, 0.0, k[1], 0.0, 0.0, 0.0, k[2]};
  m.offset = {offset[0], offset[1], offset[2]};
  m.rows = 3;
  m.cols = 3;
  return Stage{std::move(m)};
}

// Adds nothing when both sides already share a connection space.
void plain_connection(Pcs from, Pcs to, std::vector<Stage>& m) {
  if (from == Pcs::Lab && to == Pcs::Xyz) m.push_back({pipeline::LabToXyz{}});
  if (from == Pcs::Xyz && to == Pcs::Lab) m.push_back({pipeline::XyzToLab{}});
}

// The scale is meant for XYZ values, so a Lab side is converted before or after it. Lab to Lab
// therefore gets three stages, even though no net change of space is needed.
void scaled_connection(Pcs from, Pcs to, Stage scale, std::vector<Stage>& m) {
  if (from == Pcs::Lab) m.push_back({pipeline::LabToXyz{}});
  m.push_back(std::move(scale));
  if (to == Pcs::Lab) m.push_back({pipeline::XyzToLab{}});
}

float clamp_unit(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;  // NaN passes
}

// The curve at x by kind, as the shaper tables sample it.
float shaper_sample(const curve::Curve& c, double x) {
  if (std::holds_alternative<curve::Identity>(c.v)) return static_cast<float>(x);
  if (const auto* g = std::get_if<curve::Gamma>(&c.v)) return static_cast<float>(std::pow(x, g->g));
  if (const auto* p = std::get_if<curve::Parametric>(&c.v))
    return static_cast<float>(curve::para(p->function_type, p->params, x));
  const std::vector<float>& t = std::get<curve::Table>(c.v).samples;
  const std::size_t n = t.size();
  if (n == 0) return static_cast<float>(x);
  if (n == 1) return t[0];
  // The index stops at n - 2 so that t[i + 1] exists. With 5 samples and x = 1, xf is 4, i is 3
  // and the fraction 1 returns t[4].
  const float xf = std::min(static_cast<float>(x), 1.0f) * static_cast<float>(n - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(std::max(xf, 0.0f)), n - 2);
  return t[i] + (xf - static_cast<float>(i)) * (t[i + 1] - t[i]);
}

// Evaluates the pipeline at each node of a regular grid over 0..1 and keeps the m results per
// node. The default case is meant for four inputs (17^4 = 83521 nodes); from_pipeline calls this
// with 1 to 4 inputs only. Grids shrink per axis as inputs grow because the node count is their
// product.
Clut bake(const pipeline::Pipeline& w, std::size_t inputs, std::size_t m) {
  std::vector<std::size_t> grid;
  switch (inputs) {
    case 1: grid = {4096}; break;
    case 2: grid = {33, 33}; break;
    case 3: grid = {33, 33, 33}; break;
    default: grid = {17, 17, 17, 17}; break;
  }
  std::size_t nodes = 1;
  for (std::size_t g : grid) nodes *= g;
  std::vector<float> samples(nodes * m);
  Work in{}, out{};
  for (std::size_t t = 0; t < nodes; ++t) {
    // Splits the node number into grid positions, last input fastest. With three inputs, t = 34
    // gives 34 % 33 = 1, then 1, then 0, so the node sits at (0, 1/32, 1/32). The samples must
    // stay in this order to match the table's strides.
    std::size_t rest = t;
    for (std::size_t j = inputs; j-- > 0;) {
      const std::size_t idx = rest % grid[j];
      rest /= grid[j];
      in[j] = grid[j] == 1 ? 0.0f
                           : static_cast<float>(idx) / static_cast<float>(grid[j] - 1);
    }
    w.eval(std::span<const float>(in.data(), inputs), std::span<float>(out.data(), m));
    std::copy_n(out.begin(), m, samples.begin() + static_cast<std::ptrdiff_t>(t * m));
  }
  return Clut::create(std::move(grid), m, std::move(samples));
}

}  // namespace

// Follows the channel count through the stages: a matrix or a CLUT sets a new one, other stages
// keep it, and an empty list returns the input count.
std::size_t walk_outputs(std::span<const Stage> stages, std::size_t inputs) {
  std::size_t n = inputs;
  for (const Stage& s : stages) {
    if (const auto* m = std::get_if<pipeline::Matrix>(&s.v)) n = m->rows;
    if (const auto* c = std::get_if<clut::Clut>(&s.v)) n = c->outputs;
  }
  return n;
}

// White as encoded device values: full for RGB and Gray, no ink for CMY and CMYK, and mid-scale a
// and b for Lab. An empty result makes with_options leave the table as baked.
std::optional<std::vector<float>> device_white(ColorSpace space) {
  switch (space.kind) {
    case ColorSpace::Kind::Lab: return std::vector<float>{1.0f, 0.5f, 0.5f};
    case ColorSpace::Kind::Rgb: return std::vector<float>{1.0f, 1.0f, 1.0f};
    case ColorSpace::Kind::Gray: return std::vector<float>{1.0f};
    case ColorSpace::Kind::Cmyk: return std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
    case ColorSpace::Kind::Cmy: return std::vector<float>{0.0f, 0.0f, 0.0f};
    default: return std::nullopt;
  }
}

// Estimates the luminance Y of the profile's black by sending a black device colour through
// device_to_pcs and reading Y from the result. Lab and XYZ profiles count as 0, and errors from
// device_to_pcs are passed on.
std::expected<double, CmsError> black_point(const Profile& p, Intent intent) {
  using K = ColorSpace::Kind;
  if (p.color_space.kind == K::Xyz || p.color_space.kind == K::Lab) return 0.0;
  const bool has_a2b = std::any_of(p.a2b.begin(), p.a2b.end(), [](const auto& l) { return l.has_value(); });
  // These profiles get a fixed value, with no evaluation of their tables.
  if (has_a2b && p.version[0] >= 4 &&
      (intent == Intent::Perceptual || intent == Intent::Saturation))
    return 0.0034731;
  auto to_pcs = p.device_to_pcs(intent);
  if (!to_pcs) return std::unexpected(to_pcs.error());
  const std::size_t n = std::min<std::size_t>(p.color_space.channels(), 16);
  Work black{};
  // All zeros serves as black for Gray, RGB and profiles without a2b tables. For the rest, such as
  // CMYK, zero can mean no ink, so black is found by sending Lab (0, 0, 0) through the profile's
  // own pcs_to_device. If that direction can't be built, full value in all channels is used
  // instead of failing.
  if (!(p.color_space.kind == K::Gray || p.color_space.kind == K::Rgb || !has_a2b)) {
    auto back = p.pcs_to_device(intent == Intent::Saturation ? Intent::Saturation
                                                              : Intent::RelativeColorimetric);
    if (!back) {
      black.fill(1.0f);
    } else {
      pipeline::Pipeline b;
      // The starting colour is Lab, so a profile expecting XYZ needs the conversion in front.
      if (back->pcs == Pcs::Xyz) b.stages.push_back({pipeline::LabToXyz{}});
      b.stages.insert(b.stages.end(), back->stages.begin(), back->stages.end());
      b.inputs = 3;
      b.outputs = std::min<std::size_t>(walk_outputs(b.stages, 3), 16);
      Work lab{}, out{};
      b.eval(std::span<const float>(lab.data(), 3), std::span<float>(out.data(), b.outputs));
      for (std::size_t i = 0; i < n; ++i) black[i] = out[i];
    }
  }
  pipeline::Pipeline s{to_pcs->stages, n, 0};
  s.outputs = std::min<std::size_t>(walk_outputs(s.stages, n), 16);
  Work out{};
  s.eval(std::span<const float>(black.data(), n), std::span<float>(out.data(), s.outputs));
  double y;
  if (to_pcs->pcs == Pcs::Lab) {
    // Inverts L* to Y, with the linear branch near black. For L* = 50, f = 66 / 116 = 0.569 and f3
    // is about 0.184, above the threshold, so Y = 0.184.
    const double f = (static_cast<double>(out[0]) + 16.0) / 116.0;
    const double f3 = f * f * f;
    y = f3 > 216.0 / 24389.0 ? f3 : (116.0 * f - 16.0) / (24389.0 / 27.0);
  } else {
    y = out[1];
  }
  // The 0.5 ceiling also keeps the divisor w - w * bs in link_stages at half of w or more, away
  // from zero.
  if (y < 0.0) return 0.0;
  if (y > 0.5) return 0.5;
  return y;
}

// Joins source device-to-PCS stages, a connection and destination PCS-to-device stages into one
// list. The connection depends on intent: white scaling for absolute, black scaling when bpc is
// set, otherwise a bare change of space. Absolute intent ignores bpc.
std::expected<std::vector<Stage>, CmsError> link_stages(const Profile& source,
                                                         const Profile& destination,
                                                         Intent intent, bool bpc) {
  for (const Profile* p : {&source, &destination})
    if (refused_class(*p))
      return std::unexpected(CmsError::unsupported(
          p->class_.name() + " profiles cannot be used as a source or destination"));
  // A colour space the engine does not know has no channel count, so neither the pixels
  // read from nor those written to such a profile's side can be laid out: a link would take
  // no inputs (every colour the same) or give an unknown number of outputs.
  for (const Profile* p : {&source, &destination})
    if (p->color_space.channels() == 0)
      return std::unexpected(CmsError::unsupported(
          p->color_space.name() + " profiles have no known channel count"));
  auto s = source.device_to_pcs(intent);
  if (!s) return std::unexpected(s.error());
  auto d = destination.pcs_to_device(intent);
  if (!d) return std::unexpected(d.error());
  // Only the stage list is moved out; s->pcs is still read below to choose the connection.
  std::vector<Stage> out = std::move(s->stages);
  if (intent == Intent::AbsoluteColorimetric) {
    const Xyz3 ws = absolute_white(source), wd = absolute_white(destination);
    // Both whites are checked before the division: a zero, negative, infinite or NaN component
    // would give a meaningless scale.
    bool ok = true;
    for (const Xyz3* w : {&ws, &wd})
      for (double v : *w) ok = ok && std::isfinite(v) && v > 0.0;
    if (!ok)
      return std::unexpected(CmsError::invalid(
          "absolute colorimetric needs a positive media white point (source " + white_text(ws) +
          ", destination " + white_text(wd) + ")"));
    // Re-expresses colours relative to the source white as relative to the destination white. A
    // source component of 0.9 over a destination 0.6 gives a factor of 1.5. Ratios within 1e-6 of
    // 1 skip the scaling, which also spares Lab to Lab links the trip through XYZ.
    const Xyz3 k{ws[0] / wd[0], ws[1] / wd[1], ws[2] / wd[2]};
    if (std::fabs(k[0] - 1.0) < 1e-6 && std::fabs(k[1] - 1.0) < 1e-6 &&
        std::fabs(k[2] - 1.0) < 1e-6)
      plain_connection(s->pcs, d->pcs, out);
    else
      scaled_connection(s->pcs, d->pcs, diag_stage(k, {0.0, 0.0, 0.0}), out);
  } else if (bpc) {
    auto bs = black_point(source, intent);
    if (!bs) return std::unexpected(bs.error());
    auto bd = black_point(destination, intent);
    if (!bd) return std::unexpected(bd.error());
    if (std::fabs(*bs - *bd) < 1e-6) {
      plain_connection(s->pcs, d->pcs, out);
    } else {
      Xyz3 k{}, o{};
      // Solves for the line that keeps white fixed and moves source black to destination black.
      // With bs = 0 and bd = 0.1, k = 0.9 and o = 0.1w, so 0 maps to 0.1w and w stays w.
      for (int c = 0; c < 3; ++c) {
        const double w = kWhite[c];
        k[c] = (w - w * *bd) / (w - w * *bs);
        o[c] = (1.0 - k[c]) * w;
      }
      scaled_connection(s->pcs, d->pcs, diag_stage(k, o), out);
    }
  } else {
    plain_connection(s->pcs, d->pcs, out);
  }
  out.insert(out.end(), std::make_move_iterator(d->stages.begin()),
             std::make_move_iterator(d->stages.end()));
  return out;
}

// Links the profiles, compiles the result, then, if the core is a CLUT, overwrites the node at
// source white with destination white, so interpolation error in the baked table can't tint pure
// white.
std::expected<Transform, CmsError> Transform::with_options(const Profile& source,
                                                           const Profile& destination,
                                                           TransformOptions options) {
  auto stages = link_stages(source, destination, options.intent, options.bpc);
  if (!stages) return std::unexpected(stages.error());
  const std::size_t inputs = source.color_space.channels();
  pipeline::Pipeline p;
  // The output count must be read before the stages are moved into the pipeline.
  p.outputs = walk_outputs(*stages, inputs);
  p.inputs = inputs;
  p.stages = std::move(*stages);
  Transform t = from_pipeline(std::move(p), options);
  // Absolute intent is meant to show the difference between media whites, which forcing white to
  // white would erase.
  if (options.intent == Intent::AbsoluteColorimetric) return t;
  const auto sw = device_white(source.color_space), dw = device_white(destination.color_space);
  if (!sw || !dw) return t;
  // With output tables the CLUT holds values that finish still maps, so a device white can't be
  // stored there directly in general. The patch goes on only for RGB and Gray, whose white is 1.0
  // and selects the last table entry.
  if (t.output_tables) {
    const auto k = destination.color_space.kind;
    if (k != ColorSpace::Kind::Rgb && k != ColorSpace::Kind::Gray) return t;
  }
  auto* table = std::get_if<clut::Clut>(&t.core);
  if (!table || sw->size() != table->inputs || dw->size() != table->outputs) return t;
  std::size_t pos = 0;
  // Finds the offset of the white node in the table data. It must fall on a node: RGB white on a
  // 33 grid is 32 on each axis, and Lab's 0.5 gives 16. If an axis misses by more than the
  // tolerance, the table stays unpatched.
  for (std::size_t j = table->inputs; j-- > 0;) {
    const float w = (*sw)[j] * static_cast<float>(table->grid[j] - 1);
    const float r = std::round(w);
    if (std::fabs(w - r) > 0.000001f) return t;
    pos += static_cast<std::size_t>(r) * table->strides[j];
  }
  std::copy(dw->begin(), dw->end(), table->data.begin() + static_cast<std::ptrdiff_t>(pos));
  return t;
}

// Chains source to proof and proof to display into one pipeline. Simulating paper makes the second
// link absolute, so the proof's white shows; otherwise it is relative colorimetric with black
// point compensation. The intent and bpc arguments steer the first link only. No white node is
// patched here, unlike in with_options.
std::expected<Transform, CmsError> Transform::proof(const Profile& source, const Profile& proof,
                                                    const Profile& display, Intent intent,
                                                    bool bpc, bool simulate_paper) {
  auto a = link_stages(source, proof, intent, bpc);
  if (!a) return std::unexpected(a.error());
  // Sits where proof device values leave the first link and enter the second, so out-of-range
  // values don't carry over.
  a->push_back({pipeline::Clamp{}});
  auto b = link_stages(proof, display,
                       simulate_paper ? Intent::AbsoluteColorimetric : Intent::RelativeColorimetric,
                       !simulate_paper);
  if (!b) return std::unexpected(b.error());
  a->insert(a->end(), std::make_move_iterator(b->begin()), std::make_move_iterator(b->end()));
  pipeline::Pipeline p;
  p.inputs = source.color_space.channels();
  p.outputs = walk_outputs(*a, p.inputs);
  p.stages = std::move(*a);
  return from_pipeline(std::move(p), TransformOptions{intent, bpc, true});
}

// Samples each curve twice: 256 entries at j / 255, one per 8-bit code, and 4097 entries for float
// input. A null matrix leaves the shaper without one.
Shaper shaper(std::span<const curve::Curve> curves, const pipeline::Matrix* matrix) {
  Shaper s;
  for (const curve::Curve& c : curves) {
    std::vector<float> l8(256), full(4097);
    for (int j = 0; j < 256; ++j) l8[j] = shaper_sample(c, static_cast<double>(j) / 255.0);
    // The 4097 entries span 4096 equal steps, so x = 0.5 lands exactly on entry 2048. The end
    // point is filled separately by eval64.
    for (int k = 0; k < 4096; ++k) full[k] = shaper_sample(c, static_cast<double>(k) / 4096.0);
    full[4096] = static_cast<float>(c.eval64(1.0));
    s.lut8.push_back(std::move(l8));
    s.curves.push_back(std::move(full));
  }
  if (matrix) {
    ShaperMatrix m;
    for (double v : matrix->coeffs) m.coeffs.push_back(static_cast<float>(v));
    for (double v : matrix->offset) m.offset.push_back(static_cast<float>(v));
    m.rows = matrix->rows;
    m.cols = matrix->cols;
    s.matrix = std::move(m);
  }
  return s;
}

// Optimises the pipeline, peels trailing inverse curves into output_tables, and picks the core
// from what remains: a Shaper for nothing, curves, a matrix or curves then matrix; a baked CLUT if
// one is present with 1 to 4 inputs; else the pipeline itself.
Transform Transform::from_pipeline(pipeline::Pipeline p, TransformOptions options) {
  p.optimize();
  Transform t;
  t.inputs = p.inputs;
  t.outputs = p.outputs;
  t.options = options;
  // Peeling works on a copy, so the stored pipeline keeps its full list of stages and can be
  // evaluated alone.
  std::vector<Stage> w = p.stages;
  if (!w.empty()) {
    const auto* inv = std::get_if<pipeline::InverseCurves>(&w.back().v);
    // finish indexes one table per output, so the counts must agree.
    if (inv && inv->curves.size() == p.outputs) {
      std::vector<std::vector<float>> tables;
      for (const curve::Curve& c : inv->curves) {
        std::vector<float> tab(4096);
        for (int k = 0; k < 4096; ++k) {
          const double x = static_cast<double>(k) / 4095.0;
          // Entries are spaced by the fourth root of the value, which puts more of them near black
          // where inverse curves tend to be steep. finish takes the same root: 0.0625 becomes 0.5
          // and reads position 2047.5.
          double v = c.eval_inverse64(x * (x * (x * x)));
          if (v < 0.0) v = 0.0;
          if (v > 1.0) v = 1.0;
          tab[k] = static_cast<float>(v);
        }
        tables.push_back(std::move(tab));
      }
      t.output_tables = std::move(tables);
      // inv points into this last stage, so it can be removed only after the tables are built.
      w.pop_back();
      // finish clamps to 0..1 before its lookup, so a Clamp just before the curves is redundant.
      if (!w.empty() && std::holds_alternative<pipeline::Clamp>(w.back().v)) w.pop_back();
    }
  }
  // Counted after peeling: this is the width of what the core yields, before finish.
  const std::size_t m = walk_outputs(w, p.inputs);
  const auto* c0 = w.size() >= 1 ? std::get_if<pipeline::Curves>(&w[0].v) : nullptr;
  const bool c0_fits = c0 && c0->curves.size() == p.inputs;
  if (w.empty()) {
    // With no curves and no matrix, the inputs pass straight to finish.
    t.core = Shaper{};
  } else if (w.size() == 1 && c0_fits) {
    t.core = shaper(c0->curves, nullptr);
  } else if (w.size() == 1 && std::holds_alternative<pipeline::Matrix>(w[0].v)) {
    t.core = shaper({}, &std::get<pipeline::Matrix>(w[0].v));
  } else if (w.size() == 2 && c0_fits && std::holds_alternative<pipeline::Matrix>(w[1].v)) {
    t.core = shaper(c0->curves, &std::get<pipeline::Matrix>(w[1].v));
  } else if (p.inputs >= 1 && p.inputs <= 4 &&
             std::any_of(w.begin(), w.end(),
                         [](const Stage& s) { return std::holds_alternative<clut::Clut>(s.v); })) {
    // Baking folds the stages around the CLUT into one lookup; colours between nodes become
    // interpolated approximations of the pipeline.
    pipeline::Pipeline wp{w, p.inputs, m};
    Clut table = bake(wp, p.inputs, m);
    if (p.inputs >= 2) {
      for (std::size_t i = 0; i < p.inputs; ++i) {
        const std::size_t g = table.grid[i];
        std::array<Index8, 256> idx8{};
        for (int v = 0; v < 256; ++v) {
          // Precomputes the cell and fraction for each 8-bit code. With g = 33, code 128 gives x =
          // 16.06, so cell 16 and fraction 0.06; code 255 gives x = 32, held to cell 31 with
          // fraction 1 so that the upper neighbour exists. The base is already multiplied by the
          // stride.
          const float x = (static_cast<float>(v) / 255.0f) * static_cast<float>(g - 1);
          const std::size_t idx = std::min(static_cast<std::size_t>(x), g - 2);
          idx8[v].base = static_cast<std::uint32_t>(idx * table.strides[i]);
          idx8[v].frac = x - static_cast<float>(idx);
        }
        t.clut_index8.push_back(idx8);
      }
    }
    t.core = std::move(table);
  } else {
    // output_tables may be set here too, but eval_fast runs the full pipeline for this core and
    // skips finish, so the inverse curves aren't applied twice.
    t.core = PipelineCore{};
  }
  t.pipeline = std::move(p);
  return t;
}

// Computes the matrix product plus offset, or copies the first n values if there is no matrix. n
// has no effect when a matrix is present, as its own column count rules.
void apply_matrix(const std::optional<ShaperMatrix>& matrix, const Work& in, Work& out,
                  std::size_t n) {
  if (!matrix) {
    std::copy_n(in.begin(), std::min<std::size_t>(n, 16), out.begin());
    return;
  }
  const ShaperMatrix& m = *matrix;
  if (m.rows == 0) return;
  // Without columns there are no coefficients, and the loop below would read row[0] regardless.
  if (m.cols == 0) {
    for (std::size_t r = 0; r < m.rows; ++r) out[r] = m.offset[r];
    return;
  }
  for (std::size_t r = 0; r < m.rows; ++r) {
    const float* row = m.coeffs.data() + r * m.cols;
    float sum = m.offset[r] + in[0] * row[0];
    for (std::size_t j = 1; j < m.cols; ++j) sum += in[j] * row[j];
    out[r] = sum;
  }
}

// Turns core output into destination values. Without output tables the values are copied
// unclamped; with them they are clamped and mapped through one table per channel.
void Transform::finish(const Work& evaluated, std::span<float> destination) const {
  if (!output_tables) {
    std::copy_n(evaluated.begin(), outputs, destination.begin());
    return;
  }
  for (std::size_t c = 0; c < outputs; ++c) {
    const float v = clamp_unit(evaluated[c]);
    const float t = std::sqrt(std::sqrt(v)) * 4095.0f;
    // Stopping at 4094 keeps tab[i + 1] in range: v = 1 gives t = 4095, cell 4094 and fraction 1,
    // the last entry. A NaN fails the comparison and takes index 0, avoiding an undefined cast,
    // and still comes out as NaN.
    const std::size_t i = t >= 0.0f ? std::min(static_cast<std::size_t>(t), std::size_t{4094}) : 0;
    const std::vector<float>& tab = (*output_tables)[c];
    destination[c] = tab[i] + (t - static_cast<float>(i)) * (tab[i + 1] - tab[i]);
  }
}

// Evaluates one colour through whichever core from_pipeline chose. Both spans may be longer than
// needed; extra elements are ignored by the CLUT and Shaper paths.
void Transform::eval_fast(std::span<const float> source, std::span<float> destination) const {
  BREVANTO_ASSERT(inputs <= 16 && outputs <= 16 && source.size() >= inputs &&
                      destination.size() >= outputs,
                  "colour buffers too small for the transform");
  if (std::holds_alternative<PipelineCore>(core)) {
    pipeline.eval(source, destination);
    return;
  }
  Work in{}, out{};
  if (const auto* table = std::get_if<clut::Clut>(&core)) {
    // Only the CLUT path clamps its input, since the table covers 0..1.
    for (std::size_t c = 0; c < inputs; ++c) in[c] = clamp_unit(source[c]);
    table->eval(std::span<const float>(in.data(), inputs), std::span<float>(out.data(), outputs));
    finish(out, destination);
    return;
  }
  const Shaper& s = std::get<Shaper>(core);
  if (s.curves.empty()) {
    for (std::size_t c = 0; c < inputs; ++c) in[c] = source[c];
  } else {
    for (std::size_t c = 0; c < inputs; ++c) {
      const std::vector<float>& tab = s.curves[c];
      const std::size_t n = tab.size();
      const float x = source[c] * static_cast<float>(n - 1);
      const float fl = std::floor(x);
      std::size_t i = 0;
      // Out-of-range input extends the end segments instead of clamping: 1.5 on 4097 entries gives
      // x = 6144 but cell 4095, and a negative x uses cell 0. NaN also takes cell 0, so the index
      // stays valid.
      if (fl > 0.0f) i = fl >= static_cast<float>(n - 2) ? n - 2 : static_cast<std::size_t>(fl);
      in[c] = tab[i] + (x - static_cast<float>(i)) * (tab[i + 1] - tab[i]);
    }
  }
  apply_matrix(s.matrix, in, out, inputs);
  finish(out, destination);
}

}  // namespace brevanto::transform
