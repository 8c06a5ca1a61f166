#include "doc/text/text_model.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace brevanto::text {

namespace {

// A 32-bit float field: any JSON number, to the nearest float. Every JSON number is
// finite; one beyond the float range is refused instead of becoming an infinity.
record::Status read_f32(const json::Value& v, float& out) {
  float f = 0.0f;
  if (auto st = record::read(v, f); !st) return st;
  if (!std::isfinite(f)) return std::unexpected(record::invalid_type(v, "f32"));
  out = f;
  return {};
}

record::Status read_opt_f32(const json::Value& v, std::optional<float>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  float f = 0.0f;
  if (auto st = read_f32(v, f); !st) return st;
  out = f;
  return {};
}

// The end of a record read: the first error, else a surplus of array elements, worded
// as the input path words it.
record::Status finish_text(record::StructReader& r, const json::Value& v, std::size_t fields,
                      JsonSource src) {
  if (src == JsonSource::Manifest && r.ok()) {
    const json::Array* a = v.if_array();
    if (a && a->size() > fields)
      return std::unexpected(
          record::invalid_length(a->size(), std::to_string(fields) + " elements in sequence"));
  }
  return r.finish();
}

// A data-less variant's payload in the one-key object form: null, or {} from the manifest.
bool is_unit(const json::Value& v, JsonSource src) {
  if (v.is_null()) return true;
  const json::Object* o = v.if_object();
  return src == JsonSource::Manifest && o != nullptr && o->empty();
}

// ---- Field tables of the two styles ----------------------------------------------------
//
// Both styles read every field as optional. The array form takes the fields in
// declaration order; the object form visits them in ascending byte order of their keys,
// so that of several faults the one under the first key is reported.

template <class T>
struct FieldReader {
  std::string_view key;
  void (*read)(record::StructReader&, std::string_view, T&, JsonSource);
};

template <class T, auto M>
void plain(record::StructReader& r, std::string_view key, T& s, JsonSource) {
  r.opt(key, s.*M);
}

template <class T, auto M>
void f32(record::StructReader& r, std::string_view key, T& s, JsonSource) {
  r.opt_with(key, s.*M, read_f32);
}

template <class T, auto M>
void opt_f32(record::StructReader& r, std::string_view key, T& s, JsonSource) {
  r.opt_with(key, s.*M, read_opt_f32);
}

template <class T, auto M>
void enumeration(record::StructReader& r, std::string_view key, T& s, JsonSource src) {
  r.opt_with(key, s.*M, [src](const json::Value& v, auto& out) { return read_enum(v, out, src); });
}

template <class T, auto M>
void text_list(record::StructReader& r, std::string_view key, T& s, JsonSource src) {
  r.opt_with(key, s.*M, [src](const json::Value& v, auto& out) { return read_list(v, out, src); });
}

template <class T, std::size_t N>
constexpr std::array<std::size_t, N> key_order(const std::array<FieldReader<T>, N>& fields) {
  std::array<std::size_t, N> order{};
  for (std::size_t i = 0; i < N; ++i) order[i] = i;
  // Insertion sort; the keys are ASCII, so comparing chars compares bytes.
  for (std::size_t i = 1; i < N; ++i)
    for (std::size_t j = i; j > 0 && fields[order[j]].key < fields[order[j - 1]].key; --j)
      std::swap(order[j], order[j - 1]);
  return order;
}

template <class T, std::size_t N>
record::Result<T> read_text_style(const json::Value& v, std::string_view name,
                             const std::array<FieldReader<T>, N>& fields,
                             const std::array<std::size_t, N>& order, JsonSource src) {
  T out;
  record::StructReader r(v, name, N);
  const bool array_form = r.is_array_form();
  for (std::size_t i = 0; i < N; ++i) {
    const FieldReader<T>& f = fields[array_form ? i : order[i]];
    f.read(r, f.key, out, src);
  }
  if (auto st = finish_text(r, v, N, src); !st) return std::unexpected(std::move(st.error()));
  return out;
}

using C = CharStyle;
constexpr std::array<FieldReader<C>, 25> kCharFields{{
    {"font_family", plain<C, &C::font_family>},
    {"font_style", plain<C, &C::font_style>},
    {"postscript_name", plain<C, &C::postscript_name>},
    {"weight", plain<C, &C::weight>},
    {"italic", plain<C, &C::italic>},
    {"size_pt", f32<C, &C::size_pt>},
    {"color", plain<C, &C::color>},
    {"tracking", f32<C, &C::tracking>},
    {"leading_pt", opt_f32<C, &C::leading_pt>},
    {"baseline_shift_pt", f32<C, &C::baseline_shift_pt>},
    {"horizontal_scale", f32<C, &C::horizontal_scale>},
    {"vertical_scale", f32<C, &C::vertical_scale>},
    {"underline", plain<C, &C::underline>},
    {"strikethrough", plain<C, &C::strikethrough>},
    {"faux_bold", plain<C, &C::faux_bold>},
    {"faux_italic", plain<C, &C::faux_italic>},
    {"kerning", enumeration<C, &C::kerning>},
    {"kern", f32<C, &C::kern>},
    {"caps", enumeration<C, &C::caps>},
    {"ligatures", plain<C, &C::ligatures>},
    {"discretionary_ligatures", plain<C, &C::discretionary_ligatures>},
    {"features", text_list<C, &C::features>},
    {"variations", text_list<C, &C::variations>},
    {"language", plain<C, &C::language>},
    {"style_sheet", plain<C, &C::style_sheet>},
}};
constexpr auto kCharOrder = key_order(kCharFields);

using P = ParagraphStyle;
constexpr std::array<FieldReader<P>, 10> kParagraphFields{{
    {"align", enumeration<P, &P::align>},
    {"first_line_indent_pt", f32<P, &P::first_line_indent_pt>},
    {"start_indent_pt", f32<P, &P::start_indent_pt>},
    {"end_indent_pt", f32<P, &P::end_indent_pt>},
    {"space_before_pt", f32<P, &P::space_before_pt>},
    {"space_after_pt", f32<P, &P::space_after_pt>},
    {"auto_leading", f32<P, &P::auto_leading>},
    {"direction", enumeration<P, &P::direction>},
    {"hyphenate", plain<P, &P::hyphenate>},
    {"style_sheet", plain<P, &P::style_sheet>},
}};
constexpr auto kParagraphOrder = key_order(kParagraphFields);

}  // namespace

// ---- FontFeature, FontVariation ------------------------------------------------------------

void FontFeature::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "tag", tag);
  record::field(s, "value", value);
  s.end_object();
}

record::Result<FontFeature> FontFeature::deserialize(const json::Value& v, JsonSource src) {
  FontFeature f;
  record::StructReader r(v, "FontFeature", 2);
  r.req("tag", f.tag).req("value", f.value);
  if (auto st = finish_text(r, v, 2, src); !st) return std::unexpected(std::move(st.error()));
  return f;
}

void FontVariation::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "axis", axis);
  record::field(s, "value", value);
  s.end_object();
}

record::Result<FontVariation> FontVariation::deserialize(const json::Value& v, JsonSource src) {
  FontVariation f;
  record::StructReader r(v, "FontVariation", 2);
  r.req("axis", f.axis).req_with("value", f.value, read_f32);
  if (auto st = finish_text(r, v, 2, src); !st) return std::unexpected(std::move(st.error()));
  return f;
}

// ---- CharStyle ---------------------------------------------------------------------------

void CharStyle::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "font_family", font_family);
  record::field(s, "font_style", font_style);
  record::field(s, "postscript_name", postscript_name);
  record::field(s, "weight", weight);
  record::field(s, "italic", italic);
  record::field(s, "size_pt", size_pt);
  record::field(s, "color", color);
  record::field(s, "tracking", tracking);
  record::field(s, "leading_pt", leading_pt);
  record::field(s, "baseline_shift_pt", baseline_shift_pt);
  record::field(s, "horizontal_scale", horizontal_scale);
  record::field(s, "vertical_scale", vertical_scale);
  record::field(s, "underline", underline);
  record::field(s, "strikethrough", strikethrough);
  record::field(s, "faux_bold", faux_bold);
  record::field(s, "faux_italic", faux_italic);
  record::field(s, "kerning", kerning);
  record::field(s, "kern", kern);
  record::field(s, "caps", caps);
  record::field(s, "ligatures", ligatures);
  record::field(s, "discretionary_ligatures", discretionary_ligatures);
  record::field(s, "features", features);
  record::field(s, "variations", variations);
  record::field(s, "language", language);
  if (style_sheet) record::field(s, "style_sheet", *style_sheet);
  s.end_object();
}

record::Result<CharStyle> CharStyle::deserialize(const json::Value& v, JsonSource src) {
  return read_text_style(v, "CharStyle", kCharFields, kCharOrder, src);
}

// ---- ParagraphStyle ----------------------------------------------------------------------

void ParagraphStyle::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "align", align);
  record::field(s, "first_line_indent_pt", first_line_indent_pt);
  record::field(s, "start_indent_pt", start_indent_pt);
  record::field(s, "end_indent_pt", end_indent_pt);
  record::field(s, "space_before_pt", space_before_pt);
  record::field(s, "space_after_pt", space_after_pt);
  record::field(s, "auto_leading", auto_leading);
  record::field(s, "direction", direction);
  record::field(s, "hyphenate", hyphenate);
  if (style_sheet) record::field(s, "style_sheet", *style_sheet);
  s.end_object();
}

record::Result<ParagraphStyle> ParagraphStyle::deserialize(const json::Value& v,
                                                           JsonSource src) {
  return read_text_style(v, "ParagraphStyle", kParagraphFields, kParagraphOrder, src);
}

// ---- Runs ----------------------------------------------------------------------------------

namespace {

template <class Run>
record::Result<Run> read_run(const json::Value& v, std::string_view name, JsonSource src) {
  Run run;
  record::StructReader r(v, name, 2);
  r.req_with("len", run.len, record::read_count);
  r.req_with("style", run.style, [src](const json::Value& f, auto& out) -> record::Status {
    auto st = std::remove_cvref_t<decltype(out)>::deserialize(f, src);
    if (!st) return std::unexpected(std::move(st.error()));
    out = std::move(*st);
    return {};
  });
  if (auto st = finish_text(r, v, 2, src); !st) return std::unexpected(std::move(st.error()));
  return run;
}

}  // namespace

void TextRun::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "len", len);
  record::field(s, "style", style);
  s.end_object();
}

record::Result<TextRun> TextRun::deserialize(const json::Value& v, JsonSource src) {
  return read_run<TextRun>(v, "TextRun", src);
}

void ParagraphRun::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "len", len);
  record::field(s, "style", style);
  s.end_object();
}

record::Result<ParagraphRun> ParagraphRun::deserialize(const json::Value& v, JsonSource src) {
  return read_run<ParagraphRun>(v, "ParagraphRun", src);
}

// ---- TextShape -----------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 2> kShapeNames{"Point", "Box"};

record::Result<TextShape::Box> read_box(const json::Value& v, JsonSource src) {
  // The payload of a struct variant: its fields as an object or an array, nothing else.
  if (!v.is_object() && !v.is_array())
    return std::unexpected(record::invalid_type(v, "struct variant"));
  TextShape::Box b;
  record::StructReader r(v, "variant TextShape::Box", 4);
  r.req_with("x", b.x, read_f32)
      .req_with("y", b.y, read_f32)
      .req_with("width", b.width, read_f32)
      .req_with("height", b.height, read_f32);
  if (auto st = finish_text(r, v, 4, src); !st) return std::unexpected(std::move(st.error()));
  return b;
}

}  // namespace

void TextShape::serialize(Sink& s) const {
  const Box* b = box();
  if (!b) {
    s.string(kShapeNames[0]);
    return;
  }
  s.begin_object();
  s.key(kShapeNames[1]);
  s.begin_object();
  record::field(s, "x", b->x);
  record::field(s, "y", b->y);
  record::field(s, "width", b->width);
  record::field(s, "height", b->height);
  s.end_object();
  s.end_object();
}

record::Result<TextShape> TextShape::deserialize(const json::Value& v, JsonSource src) {
  auto var = record::open_variant(v, "TextShape");
  if (!var) return std::unexpected(std::move(var.error()));
  if (var->name == kShapeNames[0]) {
    if (var->value && !is_unit(*var->value, src))
      return std::unexpected(record::invalid_type(*var->value, "unit"));
    return TextShape{Point{}};
  }
  if (var->name == kShapeNames[1]) {
    if (!var->value)
      return std::unexpected(record::custom("invalid type: unit variant, expected struct variant"));
    auto b = read_box(*var->value, src);
    if (!b) return std::unexpected(std::move(b.error()));
    return TextShape{*b};
  }
  return std::unexpected(record::unknown_variant(var->name, kShapeNames));
}

// ---- TextWarp ------------------------------------------------------------------------------

void TextWarp::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "style", style);
  record::field(s, "value", value);
  record::field(s, "horizontal_distortion", horizontal_distortion);
  record::field(s, "vertical_distortion", vertical_distortion);
  record::field(s, "horizontal", horizontal);
  s.end_object();
}

record::Result<TextWarp> TextWarp::deserialize(const json::Value& v, JsonSource src) {
  TextWarp w;
  record::StructReader r(v, "TextWarp", 5);
  r.req("style", w.style)
      .req_with("value", w.value, read_f32)
      .req_with("horizontal_distortion", w.horizontal_distortion, read_f32)
      .req_with("vertical_distortion", w.vertical_distortion, read_f32)
      .req("horizontal", w.horizontal);
  if (auto st = finish_text(r, v, 5, src); !st) return std::unexpected(std::move(st.error()));
  return w;
}

record::Status read_warp(const json::Value& v, std::optional<TextWarp>& out, JsonSource src) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto w = TextWarp::deserialize(v, src);
  if (!w) return std::unexpected(std::move(w.error()));
  out = std::move(*w);
  return {};
}

}  // namespace brevanto::text
