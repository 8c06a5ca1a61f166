/*
 * Translates layer effects between their PSD forms and the document's Effect values. Reading the
 * descriptor block goes through kRows, finds each effect under its list or single key and has
 * parse_one build it; a missing or mistyped value takes a default instead of failing the block.
 * The older block with fixed byte offsets is read by parse_lrfx into the same result type. Writing
 * goes through kRows again: effects are grouped by kind and effect_desc fills a descriptor for
 * each. Percentages become fractions and contour levels 0 to 255 become 0 to 1 on the way in, and
 * the reverse on the way out. The tables depend on the order of BlendMode and of the Effect
 * variant.
 */
#include "io/psd/descriptors/effects_map.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/gradient_bake.hpp"

namespace brevanto::io::effects_map {

namespace {

using effects::Effect;
using psd::Bytes;
using psd::Descriptor;
using psd::Value;

// The effect key table: the single key, the list key (empty when none) and the effect's
// index in effects::Effect::Kind, rows in the fixed order both directions walk.
struct Row {
  std::string_view single;
  std::string_view list;
  std::size_t kind;
};
// `kind` is compared with the variant's index, so reordering the alternatives of Effect means
// renumbering here. The order of the rows is separate from the kinds: it decides the order of
// effects after reading and of keys when writing. Each of the kinds 0 to 9 has one row, which
// row_of relies on.
constexpr std::array<Row, 10> kRows{{{"DrSh", "dropShadowMulti", 0},
                                     {"IrSh", "innerShadowMulti", 1},
                                     {"OrGl", "", 2},
                                     {"IrGl", "", 3},
                                     {"ebbl", "", 9},
                                     {"ChFX", "", 8},
                                     {"SoFi", "solidFillMulti", 5},
                                     {"GrFl", "gradientFillMulti", 6},
                                     {"patternFill", "", 7},
                                     {"FrFX", "frameFXMulti", 4}}};

// The ids of the blend modes PassThrough to Luminosity in mode order, then the aliases.
constexpr std::array<std::string_view, 28> kBlendIds{
    "passThrough", "Nrml", "Dslv",        "Drkn",       "Mltp",      "CBrn",       "linearBurn", "darkerColor",
    "Lghn",        "Scrn", "CDdg",        "linearDodge", "lighterColor", "Ovrl",   "SftL",       "HrdL",
    "vividLight",  "linearLight", "pinLight", "hardMix", "Dfrn",     "Xclu",       "blendSubtraction", "blendDivide",
    "H   ",        "Strt", "Clr ",        "Lmns"};
struct Alias {
  std::string_view id;
  BlendMode mode;
};
// Second spellings for the 17 modes whose entry in kBlendIds is a four-character code. They are
// accepted on reading only; blend_value writes from kBlendIds.
constexpr std::array<Alias, 17> kBlendAliases{{{"normal", BlendMode::Normal},
                                               {"dissolve", BlendMode::Dissolve},
                                               {"darken", BlendMode::Darken},
                                               {"multiply", BlendMode::Multiply},
                                               {"colorBurn", BlendMode::ColorBurn},
                                               {"lighten", BlendMode::Lighten},
                                               {"screen", BlendMode::Screen},
                                               {"colorDodge", BlendMode::ColorDodge},
                                               {"overlay", BlendMode::Overlay},
                                               {"softLight", BlendMode::SoftLight},
                                               {"hardLight", BlendMode::HardLight},
                                               {"difference", BlendMode::Difference},
                                               {"exclusion", BlendMode::Exclusion},
                                               {"hue", BlendMode::Hue},
                                               {"saturation", BlendMode::Saturation},
                                               {"color", BlendMode::Color},
                                               {"luminosity", BlendMode::Luminosity}}};

// Default for a missing colour, and the start of the gradient used when no stops are found.
constexpr Color kBlack{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
constexpr Color kWhite{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f};

// Lengths must agree, so "Clr " doesn't match "Clr". The cast matters where char is signed:
// without it a byte above 127 would compare unequal to the same character.
bool same(std::span<const std::uint8_t> a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](std::uint8_t x, char y) {
           return x == static_cast<std::uint8_t>(y);
         });
}

// ---- Value rules ------------------------------------------------------------------------

float number(const Descriptor& d, std::string_view key, float default_) {
  // Covers a missing key and a value from which no number can be had alike, so a damaged value
  // reads as the default.
  return blocks::num_float(d.get(key)).value_or(default_);
}
float percent(const Descriptor& d, std::string_view key, float default_percent) {
  // The default is in percent as well and is divided with the rest: pass 75, not 0.75, to get
  // 0.75.
  return number(d, key, default_percent) / 100.0f;
}
bool flag(const Descriptor& d, std::string_view key, bool default_) {
  const Value* v = d.get(key);
  // A value that is present but not Boolean counts as missing.
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  return b ? b->v : default_;
}
// Whether the enumeration under `key` has this value id (either id form).
bool enum_is(const Descriptor& d, std::string_view key, std::string_view id) {
  const auto e = blocks::enum_id(d.items, key);
  return e && same(*e, id);
}
const Descriptor* object(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  return v ? v->object(true) : nullptr;
}
Color color_at(const Descriptor& d, std::string_view key, Color default_) {
  const Descriptor* o = object(d, key);
  if (!o) return default_;
  return blocks::color_from_desc(*o).value_or(default_);
}
BlendMode blend_at(const Descriptor& d, std::string_view key, BlendMode default_) {
  const auto e = blocks::enum_id(d.items, key);
  if (!e) return default_;
  // An id that neither table knows gives the caller's default, so an unfamiliar mode doesn't lose
  // the effect.
  return blend_from_id(*e).value_or(default_);
}

// ---- Writing values ---------------------------------------------------------------------

Value unit(const char (&u)[5], float v) { return Value::unit_float(u, static_cast<double>(v)); }
Value color_value(const Color& c) { return Value::obj(blocks::color_to_desc(c)); }

// The keys shared by the effects that have one blend mode and opacity; a bevel has two of each and
// writes its own. "present" is written as true because parse_one drops an effect where it is
// false, while the effect's on/off state goes into "enab".
Descriptor with_common(Descriptor d, const effects::FxCommon& c) {
  return std::move(d)
      .with("enab", Value::boolean(c.enabled))
      .with("present", Value::boolean(true))
      .with("showInDialog", Value::boolean(true))
      .with("Md  ", blend_value(c.blend))
      .with("Opct", unit("#Prc", c.opacity * 100.0f));
}

// The inverse of gradient_from. Scale and offset are fractions in the model and percentages in the
// file: a scale of 1.5 is written as 150, and percent() divides it back.
Descriptor gradient_keys(Descriptor d, const effects::Gradient& g) {
  return std::move(d)
      .with("Grad", Value::obj(blocks::gradient_desc_with(g.stops, g.opacity_stops, {})))
      .with("Angl", unit("#Ang", g.angle))
      .with("Type", Value::enumerated("GrdT", blocks::gradient_style_id(g.style)))
      .with("Rvrs", Value::boolean(g.reverse))
      .with("Algn", Value::boolean(g.align))
      .with("Scl ", unit("#Prc", g.scale * 100.0f))
      .with("Ofst", Value::obj(Descriptor::create("Pnt ")
                                   .with("Hrzn", unit("#Prc", g.offset.first * 100.0f))
                                   .with("Vrtc", unit("#Prc", g.offset.second * 100.0f))));
}

// "Ckmt" carries the pixel unit but holds a percentage: a spread of 0.2 is written as 20, and
// parse_shadow divides by 100. Only a drop shadow gets "layerConceals"; parse_shadow ignores that
// key for inner shadows.
Descriptor shadow_desc(Descriptor d, const effects::Shadow& s, bool drop) {
  d = with_common(std::move(d), s.common)
          .with("Clr ", color_value(s.color))
          .with("uglg", Value::boolean(s.use_global_light))
          .with("lagl", unit("#Ang", s.angle))
          .with("Dstn", unit("#Pxl", s.distance))
          .with("Ckmt", unit("#Pxl", s.spread * 100.0f))
          .with("blur", unit("#Pxl", s.size))
          .with("Nose", unit("#Prc", s.noise * 100.0f))
          .with("AntA", Value::boolean(s.anti_alias))
          .with("TrnS", Value::obj(contour_value(s.contour)));
  if (drop) d = std::move(d).with("layerConceals", Value::boolean(s.knocks_out));
  return d;
}

Descriptor glow_desc(Descriptor d, const effects::Glow& g, bool inner) {
  d = with_common(std::move(d), g.common);
  // The paint decides which key appears, and that key is all parse_glow has to go by: "Grad" means
  // a gradient, its absence a colour. So the two must not be written together.
  if (const auto* c = std::get_if<Color>(&g.paint.value))
    d = std::move(d).with("Clr ", color_value(*c));
  else if (const auto* gr = std::get_if<effects::Gradient>(&g.paint.value))
    d = gradient_keys(std::move(d), *gr);
  else
    d = std::move(d).with("Clr ", color_value(kWhite));  // PSD glows have no pattern paint
  d = std::move(d)
          .with("GlwT", Value::enumerated("BETE", g.technique == effects::GlowTechnique::Precise ? "PrBL" : "SfBL"))
          .with("Ckmt", unit("#Pxl", g.spread * 100.0f))
          .with("blur", unit("#Pxl", g.size))
          .with("Nose", unit("#Prc", g.noise * 100.0f))
          .with("ShdN", unit("#Prc", g.jitter * 100.0f))
          .with("AntA", Value::boolean(g.anti_alias))
          .with("TrnS", Value::obj(contour_value(g.contour)))
          .with("Inpr", unit("#Prc", g.range * 100.0f));
  // Outer glows have no source key and read back as Edge.
  if (inner) d = std::move(d).with("glwS", Value::enumerated("IGSr", g.source == effects::GlowSource::Center ? "SrcC" : "SrcE"));
  return d;
}

Value text_nul(std::string_view s) { return Value::text_nul(s); }

Descriptor bevel_desc(Descriptor d, const effects::Bevel& b) {
  using effects::BevelStyle;
  using effects::BevelTechnique;
  // Indexed by the numeric value of BevelStyle, so the entries must follow the enum's order, and a
  // new style needs an entry or the lookup runs past the end.
  static constexpr std::array<std::string_view, 5> kStyles{"OtrB", "InrB", "Embs", "PlEb", "strokeEmboss"};
  const std::string_view technique = b.technique == BevelTechnique::ChiselHard   ? "PrBL"
                                     : b.technique == BevelTechnique::ChiselSoft ? "Slmt"
                                                                                 : "SfBL";
  // Highlight and shadow each have their own mode, colour and opacity here in place of "Md  " and
  // "Opct". One "enab" governs both, so the enabled flags inside highlight and shadow are not
  // written.
  d = std::move(d)
          .with("enab", Value::boolean(b.enabled))
          .with("present", Value::boolean(true))
          .with("showInDialog", Value::boolean(true))
          .with("hglM", blend_value(b.highlight.blend))
          .with("hglC", color_value(b.highlight_color))
          .with("hglO", unit("#Prc", b.highlight.opacity * 100.0f))
          .with("sdwM", blend_value(b.shadow.blend))
          .with("sdwC", color_value(b.shadow_color))
          .with("sdwO", unit("#Prc", b.shadow.opacity * 100.0f))
          .with("bvlT", Value::enumerated("bvlT", technique))
          .with("bvlS", Value::enumerated("BESl", kStyles[static_cast<std::size_t>(b.style)]))
          .with("uglg", Value::boolean(b.use_global_light))
          .with("lagl", unit("#Ang", b.angle))
          .with("Lald", unit("#Ang", b.altitude))
          .with("srgR", unit("#Prc", b.depth * 100.0f))
          .with("blur", unit("#Pxl", b.size))
          .with("bvlD", Value::enumerated("BESs", b.up ? "In  " : "Out "))
          .with("TrnS", Value::obj(contour_value(b.gloss_contour)))
          .with("Sftn", unit("#Pxl", b.soften))
          .with("useShape", Value::boolean(b.contour.has_value()));
  // "useShape" says whether these keys count. parse_bevel looks at them only when it is true, so
  // they can be left out here.
  if (b.contour)
    d = std::move(d)
            .with("MpgS", Value::obj(contour_value(b.contour->contour)))
            .with("AntA", Value::boolean(b.contour->anti_alias))
            .with("Inpr", unit("#Prc", b.contour->range * 100.0f));
  d = std::move(d).with("useTexture", Value::boolean(b.texture.has_value()));
  if (b.texture) {
    const effects::BevelTexture& t = *b.texture;
    d = std::move(d)
            .with("InvT", Value::boolean(t.invert))
            .with("Scl ", unit("#Prc", t.scale * 100.0f))
            .with("textureDepth", unit("#Prc", t.depth * 100.0f))
            .with("Ptrn", Value::obj(blocks::pattern_ref_desc(t.name, t.id)));
    // The placement takes an angle, but a bevel texture has none, so 0 is passed; parse_bevel
    // ignores the angle when reading.
    d = blocks::with_pattern_placement(std::move(d), t.link, 0.0f, t.phase.first, t.phase.second);
  }
  return d;
}

Descriptor stroke_desc(Descriptor d, const effects::StrokeFx& s) {
  using effects::StrokePosition;
  const std::string_view style = s.position == StrokePosition::Inside   ? "InsF"
                                 : s.position == StrokePosition::Center ? "CtrF"
                                                                        : "OutF";
  // One of the three is set. The last return uses `p` without a test, so it relies on a paint
  // being a colour, a gradient or a pattern; a further alternative needs its own branch before it.
  const auto* c = std::get_if<Color>(&s.paint.value);
  const auto* g = std::get_if<effects::Gradient>(&s.paint.value);
  const auto* p = std::get_if<effects::FxPaint::Pattern>(&s.paint.value);
  // "PntT" must agree with the paint keys that follow, because parse_stroke branches on it and not
  // on which keys are present.
  d = with_common(std::move(d), s.common)
          .with("Styl", Value::enumerated("FStl", style))
          .with("Sz  ", unit("#Pxl", s.size))
          .with("PntT", Value::enumerated("FrFl", c ? "SClr" : g ? "GrFl" : "Ptrn"));
  if (c) return std::move(d).with("Clr ", color_value(*c));
  if (g) return gradient_keys(std::move(d), *g);
  return std::move(d)
      .with("Ptrn", Value::obj(Descriptor::create("Ptrn").with("Nm  ", text_nul(p->name)).with("Idnt", text_nul(p->id))))
      .with("Scl ", unit("#Prc", p->scale * 100.0f));
}

// `key` becomes the descriptor's class. `kind` separates effects that share a builder: 0 is the
// drop shadow among the shadows, 3 the inner glow among the glows.
Descriptor effect_desc(std::size_t kind, std::string_view key, const Effect& e) {
  Descriptor d = Descriptor::create(key);
  return std::visit(
      [&](const auto& s) -> Descriptor {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, effects::DropShadow> || std::is_same_v<T, effects::InnerShadow>)
          return shadow_desc(std::move(d), s.settings(), kind == 0);
        else if constexpr (std::is_same_v<T, effects::OuterGlow> || std::is_same_v<T, effects::InnerGlow>)
          return glow_desc(std::move(d), s.settings(), kind == 3);
        else if constexpr (std::is_same_v<T, effects::Stroke>)
          return stroke_desc(std::move(d), s.settings());
        else if constexpr (std::is_same_v<T, effects::BevelEmboss>)
          return bevel_desc(std::move(d), s.settings());
        else if constexpr (std::is_same_v<T, effects::ColorOverlay>)
          return with_common(std::move(d), s.common).with("Clr ", color_value(s.color));
        else if constexpr (std::is_same_v<T, effects::GradientOverlay>)
          return gradient_keys(with_common(std::move(d), s.common), s.gradient).with("Dthr", Value::boolean(s.dither));
        else if constexpr (std::is_same_v<T, effects::PatternOverlay>) {
          d = with_common(std::move(d), s.common)
                  .with("Ptrn", Value::obj(blocks::pattern_ref_desc(s.name, s.id)))
                  .with("Scl ", unit("#Prc", s.scale * 100.0f));
          // The overlay's own angle goes into the placement, and parse_one reads it back from
          // there.
          return blocks::with_pattern_placement(std::move(d), s.link, s.angle, s.phase.first, s.phase.second);
        } else {
          // Stops the build when a new alternative joins the variant without a branch of its own,
          // which would otherwise be written as Satin.
          static_assert(std::is_same_v<T, effects::Satin>);
          // Satin's contour is stored under "MpgS", where shadows and glows use "TrnS". parse_one
          // reads it from the same key.
          return with_common(std::move(d), s.common)
              .with("Clr ", color_value(s.color))
              .with("AntA", Value::boolean(s.anti_alias))
              .with("Invr", Value::boolean(s.invert))
              .with("lagl", unit("#Ang", s.angle))
              .with("Dstn", unit("#Pxl", s.distance))
              .with("blur", unit("#Pxl", s.size))
              .with("MpgS", Value::obj(contour_value(s.contour)));
        }
      },
      e.value);
}

const Row& row_of(std::size_t kind) {
  // The result of the search is dereferenced without a test, so each kind must have a row in
  // kRows.
  return *std::find_if(kRows.begin(), kRows.end(), [&](const Row& r) { return r.kind == kind; });
}

// ---- Legacy block -----------------------------------------------------------------------

std::uint32_t be32(std::span<const std::uint8_t> p, std::size_t at) {
  // The caller makes sure that four bytes are there. The bytes are widened to unsigned first, so
  // that a top byte of 128 or more isn't shifted into the sign bit of an int.
  return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
}
float fixed(std::span<const std::uint8_t> p, std::size_t at) {
  // Signed 16.16 fixed point: 00 05 80 00 is 360448, and divided by 65536 gives 5.5; FF FF 00 00
  // gives -1. The division is done in double because a float can't hold every 32-bit integer
  // exactly.
  return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(be32(p, at))) / 65536.0);
}
Color legacy_color(std::span<const std::uint8_t> p, std::size_t at) {
  // Each channel takes two bytes, high byte first, and only the high byte is used: 80 00 becomes
  // 128 / 255, about 0.502. Hence the steps of two; `at` is the first byte of red.
  return Color{ColorMode::Rgb, {p[at] / 255.0f, p[at + 2] / 255.0f, p[at + 4] / 255.0f, 0.0f}, 1.0f};
}
BlendMode legacy_blend(std::span<const std::uint8_t> p, std::size_t at) {
  // The position is cast to BlendMode, so the order must be that of the enum, the same as in
  // kBlendIds. The names don't always suggest the mode: "idiv" at 5 lines up with "CBrn", "div "
  // at 10 with "CDdg" and "smud" at 21 with "Xclu".
  static constexpr std::array<std::string_view, 28> kKeys{"pass", "norm", "diss", "dark", "mul ", "idiv", "lbrn",
                                                          "dkCl", "lite", "scrn", "div ", "lddg", "lgCl", "over",
                                                          "sLit", "hLit", "vLit", "lLit", "pLit", "hMix", "diff",
                                                          "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "};
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (same(p.subspan(at, 4), kKeys[i])) return static_cast<BlendMode>(i);
  // An unknown key reads as Normal and doesn't fail the block.
  return BlendMode::Normal;
}

}  // namespace

std::optional<BlendMode> blend_from_id(std::span<const std::uint8_t> id) {
  // The position in the table is the enum value. An id in neither table gives none, which leaves
  // the choice of a default to the caller.
  for (std::size_t i = 0; i < kBlendIds.size(); ++i)
    if (same(id, kBlendIds[i])) return static_cast<BlendMode>(i);
  for (const Alias& a : kBlendAliases)
    if (same(id, a.id)) return a.mode;
  return std::nullopt;
}

effects::FxCommon common(const Descriptor& d, BlendMode default_blend, float default_opacity) {
  // `default_opacity` is a fraction, but percent() expects its default in percent, so 0.75 goes in
  // as 75 and comes out as 0.75.
  return effects::FxCommon{flag(d, "enab", true), blend_at(d, "Md  ", default_blend), percent(d, "Opct", default_opacity * 100.0f)};
}

Color color(const Descriptor& d) { return color_at(d, "Clr ", kBlack); }

effects::Contour contour(const Descriptor& d, std::string_view key) {
  const Descriptor* c = object(d, key);
  // No contour object means the straight line, the same result as a curve without usable points.
  if (!c) return effects::Contour::Linear{};
  std::string name;
  if (const Value* n = c->get("Nm  "))
    if (const auto* t = n->as<Value::Text>()) name = t->s.to_string_lossy();
  std::vector<adjust::CurvePoint> points;
  std::vector<bool> corners;
  if (const Value* crv = c->get("Crv "))
    if (const auto* list = crv->as<Value::List>())
      for (const Value& v : list->values) {
        const Descriptor* p = v.object();
        // Points that are no objects are skipped, before either vector grows, so that `corners`
        // keeps one entry for each point.
        if (!p) continue;
        points.push_back({number(*p, "Hrzn", 0.0f) / 255.0f, number(*p, "Vrtc", 0.0f) / 255.0f});
        const Value* cn = p->get("Cnty");
        const auto* b = cn ? cn->as<Value::Boolean>() : nullptr;
        // A corner is a point whose "Cnty" is explicitly false. A missing or non-Boolean value
        // counts as smooth, matching contour_value, which writes the key for corners only.
        corners.push_back(b && !b->v);
      }
  // An empty list stands for "no corners", so a contour whose points are all smooth has one form
  // in the model.
  if (std::none_of(corners.begin(), corners.end(), [](bool b) { return b; })) corners.clear();
  // Two points (0, 0) and (255, 255) become Linear only when unnamed or called "Linear". The same
  // line under another name stays Custom, so the name is kept for writing.
  const bool straight = points.size() == 2 && points[0] == adjust::CurvePoint{0.0f, 0.0f} &&
                        points[1] == adjust::CurvePoint{1.0f, 1.0f} && (name.empty() || name == "Linear");
  if (points.empty() || straight) return effects::Contour::Linear{};
  return effects::Contour::Custom{std::move(name), std::move(points), std::move(corners)};
}

effects::Gradient gradient_from(const Descriptor& d) {
  effects::Gradient g;
  if (const Descriptor* grad = object(d, "Grad")) {
    blocks::RawStops raw = blocks::gradient_stops_raw(grad->items);
    // The classic space applies unless "gs99" names a method. Only a four-byte id is looked up,
    // since the view made from its bytes is exactly that long.
    std::uint8_t space = gradient_bake::kClassic;
    if (const auto m = blocks::enum_id(d.items, "gs99"); m && m->size() == 4)
      space = gradient_bake::space_of_method(std::string_view(reinterpret_cast<const char*>(m->data()), 4));
    // Baking works between neighbouring stops, so it needs two; fewer are passed on unchanged.
    // Midpoints, space and smoothness have no field in effects::Gradient, so their effect has to
    // end up in the stops here.
    g.stops = raw.stops.size() >= 2 ? gradient_bake::bake(std::move(raw.stops), raw.midpoints, space, raw.smoothness)
                                    : std::move(raw.stops);
    g.opacity_stops = std::move(raw.opacity_stops);
  }
  // Covers both a missing "Grad" and one without colour stops, so the gradient returned has stops
  // in either case.
  if (g.stops.empty()) g.stops = {{0.0f, kBlack}, {1.0f, kWhite}};
  g.style = blocks::gradient_style(d.items);
  g.angle = number(d, "Angl", 90.0f);
  g.scale = percent(d, "Scl ", 100.0f);
  g.reverse = flag(d, "Rvrs", false);
  g.align = flag(d, "Algn", true);
  if (const Descriptor* o = object(d, "Ofst")) g.offset = {percent(*o, "Hrzn", 0.0f), percent(*o, "Vrtc", 0.0f)};
  return g;
}

// Serves both shadow kinds, which store the same keys; `inner` affects nothing but the last field.
// An empty descriptor gives black, Multiply, 75 % opacity, 120 degrees, distance 5 and size 5.
effects::Shadow parse_shadow(const Descriptor& d, bool inner) {
  effects::Shadow s;
  s.common = common(d, BlendMode::Multiply, 0.75f);
  s.color = color(d);
  s.angle = number(d, "lagl", 120.0f);
  s.use_global_light = flag(d, "uglg", true);
  s.distance = number(d, "Dstn", 5.0f);
  // Read as a percentage whatever its unit says: 20 gives a spread of 0.2.
  s.spread = percent(d, "Ckmt", 0.0f);
  s.size = number(d, "blur", 5.0f);
  s.contour = contour(d, "TrnS");
  s.anti_alias = flag(d, "AntA", false);
  s.noise = percent(d, "Nose", 0.0f);
  // For an inner shadow this is false even when the file holds the key. For a drop shadow a
  // missing key means true.
  s.knocks_out = !inner && flag(d, "layerConceals", true);
  return s;
}

effects::Glow parse_glow(const Descriptor& d, bool inner) {
  effects::Glow g;
  g.common = common(d, BlendMode::Screen, 0.75f);
  // Tests only that the key is present. If "Grad" then holds no object, gradient_from falls back
  // to black to white, and a "Clr " beside it is not used.
  const bool has_grad = std::any_of(d.items.begin(), d.items.end(), [](const psd::Item& i) { return i.key.is("Grad"); });
  g.paint = has_grad ? effects::FxPaint(gradient_from(d)) : effects::FxPaint(color(d));
  g.technique = enum_is(d, "GlwT", "PrBL") ? effects::GlowTechnique::Precise : effects::GlowTechnique::Softer;
  g.spread = percent(d, "Ckmt", 0.0f);
  g.size = number(d, "blur", 5.0f);
  g.contour = contour(d, "TrnS");
  g.anti_alias = flag(d, "AntA", false);
  g.range = percent(d, "Inpr", 50.0f);
  g.jitter = percent(d, "ShdN", 0.0f);
  g.noise = percent(d, "Nose", 0.0f);
  // The key is looked at for inner glows only; an outer glow is Edge whatever it stores.
  g.source = inner && enum_is(d, "glwS", "SrcC") ? effects::GlowSource::Center : effects::GlowSource::Edge;
  return g;
}

effects::StrokeFx parse_stroke(const Descriptor& d) {
  effects::StrokeFx s;
  s.common = common(d, BlendMode::Normal, 1.0f);
  // "PntT" decides, not the paint keys present. A missing or unknown type reads as a colour, which
  // is black when "Clr " is absent too.
  if (enum_is(d, "PntT", "Ptrn")) {
    auto [name, id] = blocks::pattern_ref(d.items);
    s.paint = effects::FxPaint::Pattern{std::move(name), std::move(id), percent(d, "Scl ", 100.0f)};
  } else if (enum_is(d, "PntT", "GrFl")) {
    s.paint = gradient_from(d);
  } else {
    s.paint = color(d);
  }
  s.size = number(d, "Sz  ", 3.0f);
  s.position = enum_is(d, "Styl", "InsF")   ? effects::StrokePosition::Inside
               : enum_is(d, "Styl", "CtrF") ? effects::StrokePosition::Center
                                            : effects::StrokePosition::Outside;
  return s;
}

effects::Bevel parse_bevel(const Descriptor& d) {
  using effects::BevelStyle;
  using effects::BevelTechnique;
  effects::Bevel b;
  b.enabled = flag(d, "enab", true);
  // "InrB" has no test of its own: it ends in the last branch along with missing and unknown
  // styles. The technique below treats Smooth the same way.
  b.style = enum_is(d, "bvlS", "OtrB")           ? BevelStyle::OuterBevel
            : enum_is(d, "bvlS", "Embs")         ? BevelStyle::Emboss
            : enum_is(d, "bvlS", "PlEb")         ? BevelStyle::PillowEmboss
            : enum_is(d, "bvlS", "strokeEmboss") ? BevelStyle::StrokeEmboss
                                                 : BevelStyle::InnerBevel;
  b.technique = enum_is(d, "bvlT", "PrBL")   ? BevelTechnique::ChiselHard
                : enum_is(d, "bvlT", "Slmt") ? BevelTechnique::ChiselSoft
                                             : BevelTechnique::Smooth;
  b.depth = percent(d, "srgR", 100.0f);
  // Only an explicit "Out " turns the bevel down; a missing key means up.
  b.up = !enum_is(d, "bvlD", "Out ");
  b.size = number(d, "blur", 5.0f);
  b.soften = number(d, "Sftn", 0.0f);
  b.angle = number(d, "lagl", 120.0f);
  b.altitude = number(d, "Lald", 30.0f);
  b.use_global_light = flag(d, "uglg", true);
  b.gloss_contour = contour(d, "TrnS");
  // The file has no switch for the highlight or the shadow alone, so both are marked enabled and
  // b.enabled controls the whole bevel.
  b.highlight = effects::FxCommon{true, blend_at(d, "hglM", BlendMode::Screen), percent(d, "hglO", 75.0f)};
  b.highlight_color = color_at(d, "hglC", kWhite);
  b.shadow = effects::FxCommon{true, blend_at(d, "sdwM", BlendMode::Multiply), percent(d, "sdwO", 75.0f)};
  b.shadow_color = color_at(d, "sdwC", kBlack);
  // A bevel can have two contours: "TrnS" above for the gloss, "MpgS" here for the shape. Without
  // "useShape" the optional stays empty even if the keys are stored.
  if (flag(d, "useShape", false)) b.contour = effects::BevelContour{contour(d, "MpgS"), percent(d, "Inpr", 50.0f), flag(d, "AntA", false)};
  if (flag(d, "useTexture", false)) {
    effects::BevelTexture t;
    // The pattern is only referred to, by name and id; its pixels are not part of this descriptor.
    std::tie(t.name, t.id) = blocks::pattern_ref(d.items);
    const blocks::PatternPlacement place = blocks::pattern_placement(d.items);  // its angle is not kept
    t.link = place.link;
    t.phase = place.phase;
    t.scale = percent(d, "Scl ", 100.0f);
    t.depth = percent(d, "textureDepth", 100.0f);
    t.invert = flag(d, "InvT", false);
    b.texture = std::move(t);
  }
  return b;
}

std::optional<Effect> parse_one(std::string_view key, const Descriptor& d) {
  // A "present" of false means that the layer doesn't have the effect, so nothing is returned. An
  // "enab" of false is different: the effect is read and kept, switched off.
  if (const Value* present = d.get("present"))
    if (const auto* b = present->as<Value::Boolean>(); b && !b->v) return std::nullopt;
  if (key == "DrSh") return Effect(effects::DropShadow(parse_shadow(d, false)));
  if (key == "IrSh") return Effect(effects::InnerShadow(parse_shadow(d, true)));
  if (key == "OrGl") return Effect(effects::OuterGlow(parse_glow(d, false)));
  if (key == "IrGl") return Effect(effects::InnerGlow(parse_glow(d, true)));
  if (key == "ebbl") return Effect(effects::BevelEmboss(parse_bevel(d)));
  if (key == "FrFX") return Effect(effects::Stroke(parse_stroke(d)));
  if (key == "ChFX") {
    effects::Satin s;
    s.common = common(d, BlendMode::Multiply, 0.5f);
    s.color = color(d);
    s.angle = number(d, "lagl", 19.0f);
    s.distance = number(d, "Dstn", 11.0f);
    s.size = number(d, "blur", 14.0f);
    // Satin keeps its contour under "MpgS"; reading "TrnS" as the other effects do would yield the
    // straight line for what effect_desc writes.
    s.contour = contour(d, "MpgS");
    s.anti_alias = flag(d, "AntA", false);
    s.invert = flag(d, "Invr", false);
    return Effect(s);
  }
  if (key == "SoFi") return Effect(effects::ColorOverlay{common(d, BlendMode::Normal, 1.0f), color(d)});
  if (key == "GrFl") return Effect(effects::GradientOverlay{common(d, BlendMode::Normal, 1.0f), gradient_from(d), flag(d, "Dthr", false)});
  if (key == "patternFill") {
    effects::PatternOverlay p;
    p.common = common(d, BlendMode::Normal, 1.0f);
    std::tie(p.name, p.id) = blocks::pattern_ref(d.items);
    const blocks::PatternPlacement place = blocks::pattern_placement(d.items);
    p.angle = place.angle;
    p.link = place.link;
    p.phase = place.phase;
    p.scale = percent(d, "Scl ", 100.0f);
    return Effect(p);
  }
  // Reached only for a key that has no branch above. The ten single keys in kRows all have one, so
  // a new row needs a new branch or its effects disappear on reading.
  return std::nullopt;
}

std::optional<Parsed> parse_lfx2(std::span<const std::uint8_t> data) {
  // The first four bytes are skipped without being looked at; write_lfx2 fills them with zeros.
  // The descriptor starts after them.
  if (data.size() < 4) return std::nullopt;
  const auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(4));
  if (!read) return std::nullopt;
  const Descriptor& top = read->first.descriptor;
  Parsed out{flag(top, "masterFXSwitch", true), {}};
  for (const Row& row : kRows) {
    if (!row.list.empty())
      if (const Value* v = top.get(row.list))
        if (const auto* list = v->as<Value::List>()) {
          // Elements that are no objects, and effects marked as not present, are left out while
          // the rest of the list is still read.
          for (const Value& e : list->values)
            if (const Descriptor* d = e.object())
              if (auto fx = parse_one(row.single, *d)) out.second.push_back(std::move(*fx));
          // A list takes precedence over the single key, even when it is empty, so an effect
          // stored under both isn't read twice. If the list key holds something other than a list,
          // the single key is tried.
          continue;
        }
    if (const Descriptor* d = object(top, row.single))
      if (auto fx = parse_one(row.single, *d)) out.second.push_back(std::move(*fx));
  }
  return out;
}

std::optional<Parsed> parse_lrfx(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  // The number of records, from bytes 2 and 3 with the high byte first: 00 07 gives 7. Bytes 0 and
  // 1 are not examined.
  const std::size_t n = static_cast<std::size_t>((data[2] << 8) | data[3]);
  Parsed out{true, {}};
  std::size_t p = 4;
  for (std::size_t r = 0; r < n; ++r) {
    // A record starts with 12 bytes: signature, key and size. `p` stays within the data because it
    // advances only after the size has been checked, so this subtraction can't wrap.
    if (data.size() - p < 12 || !same(data.subspan(p, 4), "8BIM")) return std::nullopt;
    const auto key = data.subspan(p + 4, 4);
    const std::size_t size = be32(data, p + 8);
    // The fields are read from the block's bytes, whatever the record's declared size.
    const auto reaches = [&](std::size_t last) { return data.size() > p + last; };
    if (same(key, "dsdw") || same(key, "isdw")) {
      // 52 is the highest offset read in this branch, so one test covers all the reads. Offsets
      // count from the start of the record and include its 12-byte header; reading a further field
      // means raising this number.
      if (!reaches(52)) return std::nullopt;
      effects::Shadow s;
      s.size = fixed(data, p + 16);
      s.angle = fixed(data, p + 24);
      s.distance = fixed(data, p + 28);
      s.color = legacy_color(data, p + 34);
      // The bytes are the on/off state at 50, the blend key at 46 and the opacity at 52. Opacity
      // runs from 0 to 255, so 191 gives about 0.749.
      s.common = {data[p + 50] != 0, legacy_blend(data, p + 46), data[p + 52] / 255.0f};
      s.use_global_light = data[p + 51] != 0;
      s.contour = effects::Contour::Linear{};
      // Set from the record's key, not from a stored field, and then used to choose the effect
      // type.
      s.knocks_out = same(key, "dsdw");
      if (s.knocks_out)
        out.second.push_back(effects::DropShadow(s));
      else
        out.second.push_back(effects::InnerShadow(s));
    } else if (same(key, "oglw") || same(key, "iglw")) {
      if (!reaches(43)) return std::nullopt;
      effects::Glow g;
      g.size = fixed(data, p + 16);
      g.paint = legacy_color(data, p + 26);
      g.common = {data[p + 42] != 0, legacy_blend(data, p + 38), data[p + 43] / 255.0f};
      // Range, technique and source are not taken from the record; these are the values parse_glow
      // uses when their keys are missing.
      g.range = 0.5f;
      g.technique = effects::GlowTechnique::Softer;
      g.source = effects::GlowSource::Edge;
      if (same(key, "oglw"))
        out.second.push_back(effects::OuterGlow(g));
      else
        out.second.push_back(effects::InnerGlow(g));
    } else if (same(key, "sofi")) {
      if (!reaches(35)) return std::nullopt;
      // Here the opacity byte at 34 comes before the on/off byte at 35, while shadow and glow
      // records have the on/off byte first.
      out.second.push_back(effects::ColorOverlay{{data[p + 35] != 0, legacy_blend(data, p + 20), data[p + 34] / 255.0f},
                                                 legacy_color(data, p + 26)});
    }
    // Written as a subtraction so that a huge size can't overflow p + 12 + size. The header test
    // has already shown that 12 bytes remain, so the right side doesn't wrap either. In the last
    // record an excessive size is tolerated and the effects read so far are returned.
    if (size > data.size() - p - 12) {
      // The record claims more bytes than are left: no further record can follow.
      if (r + 1 < n) return std::nullopt;
      break;
    }
    // Moves past the header and the declared size. Records with other keys reach this line without
    // adding an effect, which is how they are skipped.
    p += 12 + size;
  }
  return out;
}

Value blend_value(BlendMode m) {
  const auto i = static_cast<std::size_t>(m);
  // A value outside the table is written as normal blending, which also keeps the index within
  // bounds.
  return Value::enumerated("BlnM", i < kBlendIds.size() ? kBlendIds[i] : "Nrml");
}

// The inverse of `contour`: fractions are multiplied by 255, so a point at 0.5 is stored as 127.5.
Descriptor contour_value(const effects::Contour& c) {
  std::vector<Value> points;
  std::string_view name = "Linear";
  if (const auto* k = c.custom()) {
    name = k->name;
    for (std::size_t i = 0; i < k->points.size(); ++i) {
      Descriptor p = Descriptor::create("CrPt")
                         .with("Hrzn", Value::dbl(static_cast<double>(k->points[i].input * 255.0f)))
                         .with("Vrtc", Value::dbl(static_cast<double>(k->points[i].output * 255.0f)));
      // `corners` may be empty or shorter than the points, which means smooth. Only corners get
      // the key, and its value is false because it states continuity.
      if (i < k->corners.size() && k->corners[i]) p = std::move(p).with("Cnty", Value::boolean(false));
      points.push_back(Value::obj(std::move(p)));
    }
  } else {
    // Linear is written out as the points (0, 0) and (255, 255) under the name "Linear", which
    // `contour` recognises and turns back into Linear.
    for (double v : {0.0, 255.0}) points.push_back(Value::obj(Descriptor::create("CrPt").with("Hrzn", Value::dbl(v)).with("Vrtc", Value::dbl(v))));
  }
  return Descriptor::create("ShpC").with("Nm  ", text_nul(name)).with("Crv ", Value::list(std::move(points)));
}

// Gives the effect under its single key, even for a kind that also has a list key. The returned
// key is a view of a literal in kRows, so it stays valid after the call.
std::pair<std::string_view, Descriptor> write_one(const Effect& e) {
  const Row& row = row_of(e.value.index());
  return {row.single, effect_desc(row.kind, row.single, e)};
}

Bytes write_lfx2(bool enabled, std::span<const Effect> items) {
  Descriptor top = Descriptor::create("null")
                       .with("Scl ", Value::unit_float("#Prc", 100.0))
                       .with("masterFXSwitch", Value::boolean(enabled));
  for (const Row& row : kRows) {
    // Effects of one kind keep their order, but kinds come out in the order of kRows: a colour
    // overlay given before a drop shadow is read back after it.
    std::vector<const Effect*> of_kind;
    for (const Effect& e : items)
      if (e.value.index() == row.kind) of_kind.push_back(&e);
    if (of_kind.empty()) continue;
    // One effect goes under the single key, two or more under the list key. Kinds without a list
    // key have room for one only, so the first is written and further ones are not.
    if (of_kind.size() >= 2 && !row.list.empty()) {
      std::vector<Value> list;
      for (const Effect* e : of_kind) list.push_back(Value::obj(effect_desc(row.kind, row.single, *e)));
      top = std::move(top).with(row.list, Value::list(std::move(list)));
    } else {
      top = std::move(top).with(row.single, Value::obj(effect_desc(row.kind, row.single, *of_kind.front())));
    }
  }
  // The four leading bytes that parse_lfx2 skips; without them it would start reading in the
  // middle of the descriptor.
  Bytes out{0, 0, 0, 0};
  psd::put(out, psd::VersionedDescriptor{16, std::move(top)}.to_bytes());
  return out;
}

}  // namespace brevanto::io::effects_map
