// Contact Sheet II: sheets of thumbnails, one pixel layer each, laid out in a grid; further
// sheets when the files do not fit on one (automate_cmds.hpp). Each source opens in a
// throw-away session of its own and is reduced there by Image Size before its pixels are
// copied, so only one source image is held at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>
#include <utility>

#include "algo/resample/resample.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::automate_cmds {

namespace contact_sheet_impl {

constexpr std::string_view kId = "file.automate.contactSheetII";

// A finite number above 0, or nothing.
std::optional<double> positive(const std::optional<json::Value>& v) {
  // Absent values, other types, zero, negatives and non-finite numbers all give an empty optional,
  // so callers apply their fallback with a single value_or.
  const json::Number* n = v ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  return std::isfinite(d) && d > 0 ? std::optional(d) : std::nullopt;
}

// contact_sheet has already put each given switch through its type check before the layout is
// built, so the fallback is mainly for a switch left out.
bool flag(const std::optional<json::Value>& v, bool fallback) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

// The sheet's layout, every length in pixels.
struct Layout {
  double resolution = 300;
  std::uint32_t width = 0, height = 0;
  std::uint32_t columns = 5, rows = 6;
  // The gaps sh and sv are used between cells and also as the margins at the sheet's edges. A cell
  // is cell_h high, with the image in its top area_h pixels and the caption below.
  double sh = 0, sv = 0, caption_height = 0;
  double cell_w = 0, cell_h = 0, area_h = 0;
  bool across_first = true, rotate = false, caption = true, flatten = false;
  std::string font = "Inter";
  double font_size = 12;
  // Mode and depth stay JSON values because they are handed on to file.new, which receives them
  // with the sheet's size.
  json::Value mode = json::Value("rgb");
  json::Value depth = json::Value(8);
};

// The order of the steps matters: resolution comes first because the unit conversion uses it, then
// the sheet size, the counts and the gaps, and last the cell sizes derived from all of these.
Layout layout_of(const ContactSheetParams& p) {
  Layout l;
  l.resolution = std::clamp(positive(p.resolution).value_or(300.0), 1.0, 10000.0);
  const std::string* units = p.units ? p.units->if_string() : nullptr;
  const std::string unit = units != nullptr ? *units : "inches";
  // Any unit not named here, including a misspelt one, is taken as inches. At resolution 300, 21
  // cm becomes 21 * 300 / 2.54, about 2480 pixels.
  const auto pixels = [&](double v) {
    if (unit == "cm") return v * l.resolution / 2.54;
    if (unit == "mm") return v * l.resolution / 25.4;
    if (unit == "px" || unit == "pixels") return v;
    return v * l.resolution;
  };
  const auto side = [&](const std::optional<json::Value>& v, double fallback) {
    // The fallback is converted like a given value, so it is in the chosen unit: 8 gives 2400
    // pixels in inches at 300, but 945 in centimetres. The clamp also keeps the conversion to an
    // unsigned integer in range.
    return static_cast<std::uint32_t>(std::clamp(std::round(pixels(positive(v).value_or(fallback))), 16.0, 30000.0));
  };
  l.width = side(p.width, 8);
  l.height = side(p.height, 10);
  const auto count = [](const std::optional<json::Value>& v, std::uint32_t fallback) {
    const std::optional<double> n = positive(v);
    // A value such as 0.4 is positive but rounds to 0; the lower clamp makes it 1, so the
    // divisions by columns and rows below never divide by zero.
    return n ? static_cast<std::uint32_t>(std::clamp(std::round(*n), 1.0, 100.0)) : fallback;
  };
  l.columns = count(p.columns, 5);
  l.rows = count(p.rows, 6);
  // The automatic gap is 1.4 % of the shorter side and at least 2 pixels: a sheet of 2400 x 3000
  // gets 33.6.
  const double automatic = std::max(std::min(l.width, l.height) * 0.014, 2.0);
  l.sh = l.sv = automatic;
  if (!flag(p.auto_spacing, true)) {
    const auto spacing = [&](const std::optional<json::Value>& v) {
      // Gaps are read without positive(), so a gap of 0 is accepted and lets cells touch. A
      // missing gap takes the automatic one even when automatic spacing is off.
      const json::Number* n = v ? v->if_number() : nullptr;
      return n != nullptr && std::isfinite(n->as_f64()) ? pixels(n->as_f64()) : automatic;
    };
    l.sh = spacing(p.horizontal);
    l.sv = spacing(p.vertical);
  }
  l.caption = flag(p.caption, true);
  // Held to the sizes type.create takes (0.1 to 1296 pt): an out-of-range size never fails
  // the command, and a caption the type command refused would stop it after the sheet is
  // made.
  l.font_size = std::clamp(positive(p.font_size).value_or(12.0), 0.1, 1296.0);
  if (const std::string* font = p.font ? p.font->if_string() : nullptr) l.font = *font;
  // Points become pixels at 72 to the inch, and half as much again is added for line height: 12 pt
  // at 300 gives 50, so the caption takes 75 pixels. Without captions the image area takes the
  // full cell.
  l.caption_height = l.caption ? l.resolution * l.font_size / 72.0 * 1.5 : 0.0;
  // There is one more gap than there are cells, for the margins. With 2400 pixels, 5 columns and
  // gaps of 33.6, a cell is (2400 - 201.6) / 5 = 439.68 wide. The floor of 1 keeps sizes positive
  // when gaps or captions use up all the room.
  l.cell_w = std::max((l.width - l.sh * (l.columns + 1)) / l.columns, 1.0);
  l.cell_h = std::max((l.height - l.sv * (l.rows + 1)) / l.rows, 1.0);
  l.area_h = std::max(l.cell_h - l.caption_height, 1.0);
  l.across_first = flag(p.place_across_first, true);
  l.rotate = flag(p.rotate_for_best_fit, false);
  l.flatten = flag(p.flatten, false);
  if (p.mode) l.mode = *p.mode;
  // Integer numbers pass through unchanged and finite fractions are rounded. A non-finite number
  // leaves the default of 8.
  if (const json::Number* n = p.depth ? p.depth->if_number() : nullptr) {
    if (n->kind() != json::Number::Kind::Float)
      l.depth = json::Value(*n);
    else if (std::isfinite(n->as_f64()))
      l.depth = json::Value(std::round(n->as_f64()));
  }
  return l;
}

// Converting a double outside the integer's range is undefined in C++, so the clamp has to come
// before the cast.
std::int32_t round_i32(double v) {
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// One file's thumbnail in the cell at (x, y), in the sheet's layer format, or the failure
// that leaves the cell empty.
std::expected<Surface, EngineError> thumbnail(const Session& caller, const Layout& l, const std::string& path,
                                              double x, double y, PixelFormat format) {
  // The caller's read roots are passed on, so thumbnails are read under the same roots as the
  // calling session's files.
  auto bytes = file_cmds::read_input_file(caller.read_roots, path);
  if (!bytes) return std::unexpected(EngineError::failed(path + ": " + bytes.error()));
  auto doc = file_cmds::import(file_cmds::last_component(path), *bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // Rotation and resizing are commands that edit the active document. Running them in this local
  // session keeps them out of the caller's documents.
  Session scratch;
  scratch.read_roots = caller.read_roots;
  scratch.add_document(std::move(*doc));
  // A lambda because the size is needed again after a rotation. The 1 x 1 answer for a missing
  // document keeps the divisions below defined.
  const auto size = [&] {
    const DocState* st = scratch.active_state();
    return st != nullptr ? std::pair<double, double>{double(st->doc->width), double(st->doc->height)}
                         : std::pair<double, double>{1, 1};
  };
  std::pair<double, double> wh = size();
  // Compares the scale of the turned image with that of the upright one. For 3000 x 4000 in a 440
  // x 386 area, upright gives 0.0965 and turned 0.11, so it is turned. The factor 1.001 demands a
  // real gain, so a square image is left upright despite rounding noise.
  if (l.rotate && std::min(l.cell_w / wh.second, l.area_h / wh.first) >
                      std::min(l.cell_w / wh.first, l.area_h / wh.second) * 1.001) {
    if (auto r = scratch.execute("image.imageRotation.90cw", json::Value(json::Object{})); !r)
      return std::unexpected(std::move(r.error()));
    wh = size();
  }
  const double w = wh.first, h = wh.second;
  // The scale has no upper limit of 1, so an image smaller than its cell is enlarged to fill it.
  const double scale = std::min(l.cell_w / w, l.area_h / h);
  // A very long image could round to nothing: 10000 x 5 scaled by 0.044 is 0.22 pixels high. The
  // floor of 1 keeps the size valid for Image Size.
  const std::int32_t nw = std::max(round_i32(w * scale), 1);
  const std::int32_t nh = std::max(round_i32(h * scale), 1);
  if (auto r = scratch.execute("image.imageSize",
                               json::Value(json::Object{{"width", nw}, {"height", nh}, {"resample", "bicubic"}}));
      !r)
    return std::unexpected(std::move(r.error()));
  const DocState* st = scratch.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Layers are merged straight into the sheet's pixel format, so the surface can become a sheet
  // layer with no further conversion in contact_sheet.
  auto flat = flatten_to_surface(st->doc, format, std::nullopt);
  if (!flat) return std::unexpected(EngineError::failed(path + ": " + flat.error().message()));
  // Half the spare room goes on each side: a thumbnail 300 wide in a 440 cell starts 70 pixels in
  // from x. Vertically only the image area counts, which leaves the caption strip free.
  const std::int32_t x0 = round_i32(x + (l.cell_w - nw) * 0.5);
  const std::int32_t y0 = round_i32(y + (l.area_h - nh) * 0.5);
  // The position is put into the surface itself, because the layer is later created from a name
  // and this surface alone.
  return resample::translate_surface(*flat, x0, y0);
}

// Numbers are padded to three digits, so 1 gives "ContactSheet-001"; a larger number such as 1000
// is written in full.
std::string sheet_name(std::size_t n) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%03zu", n);
  return "ContactSheet-" + std::string(digits);
}

}  // namespace contact_sheet_impl

// Checks types, collects the paths, computes one layout and then fills sheet after sheet in the
// calling session. A file whose thumbnail fails is noted and passed over, while a failure of a
// step on the sheet itself ends the command at once.
Result contact_sheet(Session& s, const ContactSheetParams& p) {
  using namespace contact_sheet_impl;
  // A given switch of another JSON type is refused with the record reader's text, never
  // read as its default.
  for (const auto& [key, given] : {std::pair<std::string_view, const std::optional<json::Value>*>{"placeAcrossFirst", &p.place_across_first},
                                   {"autoSpacing", &p.auto_spacing},
                                   {"rotateForBestFit", &p.rotate_for_best_fit},
                                   {"caption", &p.caption},
                                   {"flatten", &p.flatten}})
    if (*given)
      if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, key, **given))
        return std::unexpected(bad(kId, *why));
  // So is a given number or word of another JSON type: a number of the right type is still
  // clamped or counted as left out by the rules of layout_of.
  using Kind = commands::ParamField::Kind;
  for (const auto& [kind, key, given] :
       {std::tuple<Kind, std::string_view, const std::optional<json::Value>*>{Kind::Text, "units", &p.units},
        {Kind::Number, "width", &p.width},
        {Kind::Number, "height", &p.height},
        {Kind::Number, "resolution", &p.resolution},
        {Kind::Text, "mode", &p.mode},
        {Kind::Number, "depth", &p.depth},
        {Kind::Number, "columns", &p.columns},
        {Kind::Number, "rows", &p.rows},
        {Kind::Number, "horizontal", &p.horizontal},
        {Kind::Number, "vertical", &p.vertical},
        {Kind::Text, "font", &p.font},
        {Kind::Number, "fontSize", &p.font_size}})
    if (*given)
      if (auto why = commands::type_refusal(kind, key, **given)) return std::unexpected(bad(kId, *why));
  std::vector<std::string> files;
  // A text is a folder to list and an array is a list of paths in the order to place them. Array
  // entries that are not texts are skipped without an error.
  if (const std::string* folder = p.input ? p.input->if_string() : nullptr) {
    auto listed = file_cmds::list_images(*folder);
    if (!listed) return std::unexpected(std::move(listed.error()));
    files = std::move(*listed);
  } else if (const json::Array* list = p.input ? p.input->if_array() : nullptr) {
    for (const json::Value& v : *list)
      if (const std::string* text = v.if_string()) files.push_back(*text);
  } else {
    return std::unexpected(bad(kId, R"(missing "input" (a folder or an array of files))"));
  }
  // Catches an empty folder listing as well as an array with no text in it, before any sheet is
  // created.
  if (files.empty()) return std::unexpected(bad(kId, "no images to place"));
  const Layout l = layout_of(p);
  const std::size_t per_sheet = std::size_t{l.columns} * l.rows;
  json::Array documents, errors;
  std::size_t images = 0;
  std::string failures;  // each failed file on a line of its own, for a sheet with none placed
  // Remembered for the clean-up at the end: the number of open documents tells the new sheets from
  // the older ones, and the index is the document to return to.
  const std::size_t docs_before = s.docs.size();
  const std::optional<std::size_t> active_before = s.active;
  // Each pass takes the next full grid of files. With 70 files and 30 cells the passes start at 0,
  // 30 and 60, and the third sheet holds 10.
  for (std::size_t first = 0, sheet = 1; first < files.size(); first += per_sheet, ++sheet) {
    auto made = s.execute("file.new", json::Value(json::Object{{"width", l.width},
                                                               {"height", l.height},
                                                               {"mode", l.mode},
                                                               {"depth", l.depth},
                                                               {"background", "white"},
                                                               {"name", sheet_name(sheet)}}));
    if (!made) return std::unexpected(std::move(made.error()));
    DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    // The request to file.new carries no resolution, so it is set afterwards on a copy of the
    // document, which then replaces the sheet's own. Captions are created later and depend on this
    // order, as their size is in points.
    auto with_resolution = std::make_shared<Document>(*st->doc);
    with_resolution->resolution = static_cast<float>(l.resolution);
    st->put_in_place(std::move(with_resolution));
    const PixelFormat format = layer_pixel_format(*st->doc);
    for (std::size_t i = 0; i < per_sheet && first + i < files.size(); ++i) {
      const std::string& path = files[first + i];
      // With 5 columns and 6 rows, file 7 counted from 0 lands in column 2, row 1 when filling
      // across, and in column 1, row 1 when filling down.
      const std::size_t column = l.across_first ? i % l.columns : i / l.rows;
      const std::size_t row = l.across_first ? i / l.columns : i % l.rows;
      // The top left corner of the cell: one margin, then a cell and a gap for each column passed.
      // With gaps of 33.6 and cells of 439.68, column 2 starts at 980.16.
      const double x = l.sh + (l.sh + l.cell_w) * double(column);
      const double y = l.sv + (l.sv + l.cell_h) * double(row);
      auto thumb = thumbnail(s, l, path, x, y, format);
      // The index moves on regardless, so the cell stays empty and later files keep their places.
      // The error is kept twice, as JSON for a normal answer and as text for the case where
      // nothing is placed.
      if (!thumb) {
        failures += "\n" + path + ": " + thumb.error().message();
        errors.push_back(json::Value(json::Object{{"file", path}, {"error", thumb.error().message()}}));
        continue;
      }
      if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
      // The new layer goes to the end of the list and becomes the active one. The surface is moved
      // into it, so thumb must not be used after this call.
      auto placed = s.edit("Contact Sheet", [&](Document& d, std::optional<LayerId>& active) -> Result {
        Layer layer = Layer::create(file_cmds::stem(path), LayerContent(std::move(*thumb)));
        active = layer.id;
        d.layers.push_back(std::move(layer));
        return json::Value();
      });
      if (!placed) return std::unexpected(std::move(placed.error()));
      // The file's stem as point text centred under the thumbnail, its baseline 72 % of
      // the caption height below the image area; its own undo step.
      if (l.caption) {
        const std::string name(file_cmds::stem(path));
        auto caption = s.execute("type.create", json::Value(json::Object{
                                                    {"x", json::Value(x + l.cell_w * 0.5)},
                                                    {"y", json::Value(y + l.area_h + l.caption_height * 0.72)},
                                                    {"text", json::Value(name)},
                                                    {"font", json::Value(l.font)},
                                                    {"size", json::Value(l.font_size)},
                                                    {"align", json::Value("center")},
                                                    {"color", json::Value(json::Array{json::Value(0.0), json::Value(0.0),
                                                                                      json::Value(0.0)})},
                                                    {"name", json::Value(name)},
                                                }));
        if (!caption) return std::unexpected(std::move(caption.error()));
      }
      ++images;
    }
    // Flattening waits until every cell of the sheet is filled, because it merges the thumbnails
    // and captions placed so far.
    if (l.flatten)
      if (auto r = s.execute("layer.flattenImage", json::Value(json::Object{})); !r)
        return std::unexpected(std::move(r.error()));
    // What is recorded is the sheet's index among the open documents, read while the sheet is
    // still active; the next pass makes another one.
    documents.emplace_back(static_cast<std::uint64_t>(s.active.value_or(0)));
  }
  // Not one file could be placed: the empty sheets go again and the command fails with
  // every file's error, rather than answering with a sheet that shows nothing.
  if (images == 0) {
    while (s.docs.size() > docs_before) (void)s.close(s.docs.size() - 1, true);
    // The sheets were closed from the end, so the indexes of older documents did not shift and the
    // saved one still names the same document. With no document active before, there is nothing to
    // restore.
    if (active_before && *active_before < s.docs.size()) (void)s.set_active(*active_before);
    return std::unexpected(EngineError::failed("no image could be placed on the contact sheet:" + failures));
  }
  // The count is taken before the array is moved into the answer, since a moved-from array can no
  // longer be relied on for its size.
  const std::size_t pages = documents.size();
  return json::Value(json::Object{{"documents", json::Value(std::move(documents))},
                                  {"pages", json::Value(static_cast<std::uint64_t>(pages))},
                                  {"images", json::Value(static_cast<std::uint64_t>(images))},
                                  {"errors", json::Value(std::move(errors))},
                                  {"width", l.width},
                                  {"height", l.height}});
}

}  // namespace brevanto::automate_cmds
