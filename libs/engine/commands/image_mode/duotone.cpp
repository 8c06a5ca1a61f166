// Duotone: the inks of a Grayscale or Duotone document, and the display copy that shows
// them (a gradient map of the inks' colours over the unchanged grey pixels).
#include <algorithm>
#include <bit>
#include <cstdint>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

namespace {

// Stores one to four inks on the document and derives the coloured view from them on demand.
// duotone_with first builds the ink list, with defaults underneath and the caller's fields laid
// over them by apply_ink; only then does it check the document and make the edit, which sets mode
// and inks and leaves the layers alone. display_document reads that state back and adds the colour
// to a copy.
constexpr std::string_view kDuotoneId = "image.mode.duotone";

// A float's IEEE total-order key, for the stable sort of curve points.
std::int32_t duotone_total_key(float v) {
  // Read as signed integers, the bits of positive floats already sort correctly. Those of negative
  // floats run backwards, so flipping all bits but the sign turns them round: -0 gets key -1, just
  // below +0 with key 0. NaN gets a fixed place too, which gives std::stable_sort the consistent
  // ordering it requires.
  const std::int32_t b = std::bit_cast<std::int32_t>(v);
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
}

// The ink arrives holding its default. A name that is no string, a colour parse_color cannot read,
// or a curve with fewer than two usable points leaves that part of the default standing instead of
// failing the command.
void apply_ink(mode::DuotoneInk& ink, const json::Value& element) {
  const InkForm f = commands::forms::read<InkForm>(element, "ink");
  if (f.name != nullptr && f.name->if_string()) ink.name = *f.name->if_string();
  if (f.color != nullptr)
    if (const auto c = parse_color(*f.color)) ink.color = {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f};
  if (f.curve != nullptr && f.curve->if_array()) {
    std::vector<adjust::CurvePoint> points;
    for (const json::Value& e : *f.curve->if_array()) {
      const json::Array* pt = e.if_array();
      if (pt == nullptr || pt->size() < 2 || !(*pt)[0].if_number() || !(*pt)[1].if_number()) continue;
      // Percent to unit range: [50, 80] becomes input 0.5 and output 0.8.
      points.push_back({static_cast<float>((*pt)[0].if_number()->as_f64() / 100.0),
                        static_cast<float>((*pt)[1].if_number()->as_f64() / 100.0)});
    }
    if (points.size() >= 2) {
      // Points with equal input keep the order they were given in.
      std::stable_sort(points.begin(), points.end(), [](const adjust::CurvePoint& a, const adjust::CurvePoint& b) {
        return duotone_total_key(a.input) < duotone_total_key(b.input);
      });
      ink.curve = std::move(points);
    }
  }
}

}  // namespace

std::vector<mode::DuotoneInk> default_inks(std::size_t n) {
  std::vector<mode::DuotoneInk> all{
      mode::DuotoneInk::create("Black", {0.0f, 0.0f, 0.0f}),
      mode::DuotoneInk::create("Warm Brown", {0.62f, 0.38f, 0.18f}),
      mode::DuotoneInk::create("Gold", {0.86f, 0.68f, 0.18f}),
      mode::DuotoneInk::create("Slate Blue", {0.27f, 0.38f, 0.58f}),
  };
  // Only ever shortens the list: 0 gives Black alone, and 9 gives all four.
  all.resize(std::clamp<std::size_t>(n, 1, 4));
  return all;
}

std::expected<json::Value, EngineError> duotone(Session& s, const json::Value& params) {
  auto p = commands::read_params<DuotoneParams>(params, kDuotoneId);
  if (!p) return std::unexpected(std::move(p.error()));
  return duotone_with(s, *p);
}

std::expected<json::Value, EngineError> duotone_with(Session& s, const DuotoneParams& p) {
  std::size_t count = 2;
  if (p.type == "monotone") count = 1;
  else if (p.type == "duotone") count = 2;
  else if (p.type == "tritone") count = 3;
  else if (p.type == "quadtone") count = 4;
  else return std::unexpected(bad(kDuotoneId, "type `" + p.type + "` (monotone|duotone|tritone|quadtone)"));
  std::vector<mode::DuotoneInk> inks;
  if (p.inks.given) {
    const json::Array* list = p.inks.value.if_array();
    if (list == nullptr)
      return std::unexpected(
          bad(kDuotoneId, "inks: [{\"name\",\"color\":\"#rrggbb\",\"curve\":[[in,out],…] (0..100)}, …]"));
    // Sized for the longer of list and type, up to four, so that each entry read has an ink to
    // land on. A quadtone with one entry keeps three defaults; a monotone with three entries fills
    // three inks and is cut to one below.
    inks = default_inks(std::min<std::size_t>(std::max(list->size(), count), 4));
    // An entry that is no object still uses up its position, where the default ink remains.
    for (std::size_t i = 0; i < std::min<std::size_t>(list->size(), 4); ++i)
      if ((*list)[i].is_object()) apply_ink(inks[i], (*list)[i]);
    if (inks.size() > count) inks.resize(count);
  } else {
    inks = default_inks(count);
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto why = duotone_enabled(s)) return std::unexpected(EngineError::failed(*why));
  json::Array names;
  for (const mode::DuotoneInk& ink : inks) names.push_back(json::Value(ink.name));
  auto r = s.edit("Duotone", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // Mode and inks are set together because display_document demands both.
    d.mode = ColorMode::Duotone;
    d.duotone = mode::Duotone{inks, std::nullopt};
    d.color_table.reset();
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"inks", json::Value(std::move(names))}});
}

std::optional<Document> display_document(const Document& doc) {
  if (!doc.duotone || doc.mode != ColorMode::Duotone) return std::nullopt;
  Document copy = doc;
  adjust::GradientMap map;
  // Takes 33 evenly spaced samples with both ends included; i = 8 renders the inks at 0.25.
  for (int i = 0; i <= 32; ++i) {
    const float t = static_cast<float>(i) / 32.0f;
    map.stops.push_back({t, doc.duotone->render(t)});
  }
  // Added last so that the map lies over all the grey layers.
  copy.layers.push_back(Layer::create("Duotone", LayerContent(Adjustment(std::move(map)))));
  return copy;
}

}  // namespace brevanto::mode_cmds
