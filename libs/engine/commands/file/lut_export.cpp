// Color Lookup Tables export (lut_export.hpp).
#include "engine/commands/file/lut_export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::file_cmds {

namespace lut_export_impl {

constexpr std::string_view kId = "file.export.colorLookupTables";
constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};

EngineError bad(std::string_view message) { return EngineError::invalid_params(kId, message); }

// The one test of what may be baked, shared by the availability check and both ways of choosing
// layers. It does not look at nesting, so callers apply it to the entries of the top-level list.
bool eligible(const Layer& l) { return l.content.kind() == LayerContent::Kind::Adjustment && l.visible; }

// A sample printed with six decimals, clamped to 0..1 (NaN as 0).
void put(std::string& out, float v) {
  // NaN has to be caught before the clamp: its comparisons are all false, so std::clamp would hand
  // it back and "nan" would be printed into the table.
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  // After the clamp the longest text is eight characters, such as "1.000000", so the buffer holds
  // it with its terminator and n is the full length.
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(c));
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace lut_export_impl

std::optional<std::string> has_adjustments(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // Only the top level is searched. A visible adjustment layer inside a group does not make the
  // command available, just as color_lookup_tables refuses to export one.
  if (std::none_of(st->doc->layers.begin(), st->doc->layers.end(), lut_export_impl::eligible))
    return std::string("the document has no visible adjustment layers to export");
  return std::nullopt;
}

// Needs n of at least 2, which color_lookup_tables has checked. The layers are copied into the
// working document, so the pointers need to stay valid only during the call.
std::expected<std::string, EngineError> bake_cube_layers(std::uint32_t n, std::string_view title,
                                                         const std::vector<const Layer*>& layers) {
  using namespace lut_export_impl;
  // One pixel per lattice point: n = 33 gives a canvas of 1089 x 33.
  const std::uint32_t w = n * n;
  Document lut = Document::create("lut", w, n, ColorMode::Rgb, SampleType::F32);
  const PixelFormat format{ColorMode::Rgb, SampleType::F32, true};
  // The divisor is n - 1 so that both ends of each axis are lattice points: for n = 33 the step is
  // 1/32 = 0.03125, and index 32 gives 1.0.
  const float step = 1.0f / static_cast<float>(n - 1);
  std::vector<float> samples(static_cast<std::size_t>(w) * n * 4);
  for (std::uint32_t g = 0; g < n; ++g)
    for (std::uint32_t b = 0; b < n; ++b)
      for (std::uint32_t r = 0; r < n; ++r) {
        // Blue picks a block of n columns and red the column inside it, while green is the row.
        // With n = 33, r = 1, g = 2, b = 3 lands at x = 100, y = 2 and holds 0.03125, 0.0625,
        // 0.09375.
        float* p = samples.data() + (static_cast<std::size_t>(g) * w + b * n + r) * 4;
        p[0] = static_cast<float>(r) * step;
        p[1] = static_cast<float>(g) * step;
        p[2] = static_cast<float>(b) * step;
        p[3] = 1.0f;
      }
  Surface lattice(format);
  lattice.write_region(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(n)}, samples);
  // The lattice must go in first: later entries lie above it, and the adjustments act on what is
  // beneath them.
  lut.layers.push_back(Layer::create("Lattice", LayerContent(std::move(lattice))));
  for (const Layer* l : layers) {
    Layer copy = *l;
    // A pixel's position stands for an input colour here, so a mask kept from the document would
    // switch the adjustment off for arbitrary colours instead of for areas of the picture.
    copy.mask = std::nullopt;
    copy.vector_mask = std::nullopt;
    // Clipping limits a layer to the shape of what lies beneath it in the document, and that
    // artwork is replaced by the lattice.
    copy.clipped = false;
    lut.layers.push_back(std::move(copy));
  }
  const Rect canvas{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(n)};
  auto rendered = render_tiled(std::make_shared<const Document>(std::move(lut)), canvas, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  std::string t(title);
  // The title is written between double quotes, so a quote inside it would end it early; 5" print
  // becomes 5' print.
  std::replace(t.begin(), t.end(), '"', '\'');
  std::string out = "TITLE \"" + t + "\"\n# Created by Brevanto\nLUT_3D_SIZE " + std::to_string(n) +
                    "\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  // A row takes 27 bytes: three numbers of eight characters, two spaces and a newline. For n = 33
  // that is 35937 rows, or 970299 bytes.
  out.reserve(out.size() + static_cast<std::size_t>(n) * n * n * 27);
  // The table lists red fastest, then green, then blue, which is not the canvas order. The loops
  // follow the table while the pixel index keeps the formula used for filling; changing one
  // formula without the other would swap colours.
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const auto& px = rendered->pixels[static_cast<std::size_t>(g) * w + b * n + r];
        put(out, px[0]);
        out += ' ';
        put(out, px[1]);
        out += ' ';
        put(out, px[2]);
        out += '\n';
      }
  return out;
}

Result color_lookup_tables(Session& s, const ColorLookupTablesParams& p) {
  using namespace lut_export_impl;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::uint32_t n = 33;
  if (p.size && !p.size->is_null()) {
    const json::Number* num = p.size->if_number();
    // Negative and fractional numbers are of another kind and stop here, so the value read below
    // is a whole one.
    if (num == nullptr || num->kind() != json::Number::Kind::PosInt) return std::unexpected(bad("size must be an integer"));
    const std::uint64_t v = *num->as_u64();
    // Below 2 the lattice step would divide by zero. The range is tested on the 64-bit value,
    // before it is narrowed.
    if (v < 2 || v > 129) return std::unexpected(bad("size must be 2..=129"));
    n = static_cast<std::uint32_t>(v);
  }
  bool selected = false;
  if (p.scope && !p.scope->is_null()) {
    const std::string* t = p.scope->if_string();
    if (t == nullptr || (*t != "all" && *t != "selected")) return std::unexpected(bad("scope must be all or selected"));
    selected = *t == "selected";
  }
  // Left without a value it means the whole document; a list that is present but empty is refused
  // instead.
  std::optional<std::vector<LayerId>> ids;
  if (selected) {
    if (p.layers.given) return std::unexpected(bad("use either layers or scope=selected, not both"));
    ids = st->selected_layers();
  } else if (p.layers.given) {
    // Layers of the document, by the key's field kind; a "layers" of null is no list.
    if (!p.layers) return std::unexpected(bad("layers must be an array of layer IDs"));
    ids = *p.layers;
  }
  std::vector<const Layer*> chosen;
  if (ids) {
    if (ids->empty()) return std::unexpected(bad("select at least one adjustment layer"));
    // Serves twice: a failed insert reveals a repeated id, and the finished set filters the
    // document's layers below.
    std::set<LayerId> seen;
    for (LayerId id : *ids) {
      const std::string shown = std::to_string(id.value);
      if (!seen.insert(id).second) return std::unexpected(bad("duplicate layer id " + shown));
      const Layer* l = doc.layer(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      if (l->content.kind() != LayerContent::Kind::Adjustment)
        return std::unexpected(bad("layer " + shown + " is not an adjustment layer"));
      if (!l->visible) return std::unexpected(bad("layer " + shown + " is hidden"));
      // An id that the document finds but its top-level list lacks belongs to a layer inside a
      // group.
      if (std::none_of(doc.layers.begin(), doc.layers.end(), [&](const Layer& top) { return top.id == id; }))
        return std::unexpected(bad("layer " + shown + " is nested in a group; export top-level adjustment layers"));
    }
    // Walks the document rather than the ids, because the order of adjustments changes the result:
    // for ids 7, 3 with layer 3 lower in the stack, 3 is still applied before 7.
    for (const Layer& l : doc.layers)
      if (eligible(l) && seen.contains(l.id)) chosen.push_back(&l);
  } else {
    for (const Layer& l : doc.layers)
      if (eligible(l)) chosen.push_back(&l);
    if (chosen.empty()) return std::unexpected(bad("no visible adjustment layers to export"));
  }
  // The default title is the document's name through stem; a given string replaces it, even an
  // empty one.
  std::string title(stem(doc.name));
  if (p.title)
    if (const std::string* t = p.title->if_string()) title = *t;
  auto cube = bake_cube_layers(n, title, chosen);
  if (!cube) return std::unexpected(std::move(cube.error()));
  // Built member by member: GCC 12 takes values moved into a braced list for uninitialised.
  json::Object out;
  out.insert_or_assign("layerCount", json::Value(chosen.size()));
  out.insert_or_assign("size", json::Value(n));
  // Baking is finished by now, so a failed bake writes nothing. With a string path the result
  // reports that path, otherwise it carries the text itself under "cube".
  if (const std::string* path = p.path ? p.path->if_string() : nullptr) {
    // A caller the session restricts writes only inside its roots.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cube->data());
    if (auto w = write_export(s, "Color Lookup Tables", *path, std::span<const std::uint8_t>(bytes, cube->size())); !w)
      return std::unexpected(std::move(w.error()));
    out.insert_or_assign("path", json::Value(*path));
  } else {
    out.insert_or_assign("cube", json::Value(std::move(*cube)));
  }
  return json::Value(std::move(out));
}

CommandSpec color_lookup_tables_row() {
  return commands::command<ColorLookupTablesParams, color_lookup_tables>(
      lut_export_impl::kId, "Color Lookup Tables…", lut_export_impl::kExportMenu, has_adjustments);
}

}  // namespace brevanto::file_cmds
