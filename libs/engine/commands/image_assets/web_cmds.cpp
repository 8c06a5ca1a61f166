// Save for Web and the web export family's table.
#include "engine/commands/image_assets/web_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <set>

#include "base/unicode_case.hpp"
#include "codecs/web_export/web.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "engine/commands/image_assets/image_assets_records.hpp"
#include "engine/commands/image_assets/web_document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/commands/image_assets/web_optimize.hpp"
#include "engine/commands/image_assets/web_records.hpp"
#include "engine/session/session.hpp"

namespace brevanto::web_cmds {

namespace {

constexpr std::string_view kSaveForWebId = "file.export.saveForWebLegacy";
constexpr std::array<std::string_view, 2> kWebExportMenu{"File", "Export"};
constexpr std::array<std::string_view, 2> kWebGenerateMenu{"File", "Generate"};

// Save for Web's summary keeps its text: it shows the three size keys as one alternative
// ("width"|"height"|"percent"), which no field of a schema can spell.
constexpr std::string_view kSaveForWebSummary =
    R"({"preset":"GIF 128 Dithered|JPEG High|PNG-24|…"?,"format":"gif|png8|png24|jpeg|wbmp"="png24","palette":"perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform"="selective","colors":2..256=256,"dither":"none|diffusion|pattern|noise"="diffusion","ditherAmount":0..100=88,"transparency":bool=true,"matte":"#rrggbb|none"="#ffffff","interlaced":bool=false,"webSnap":0..100=0,"quality":0..100=60,"progressive":bool=false,"optimized":bool=true,"embedIcc":bool=false,"metadata":"none|copyright|copyrightAndContact|all"="copyright","convertToSrgb":bool=true,"width"|"height"|"percent"? (image size),"resample":"bicubic|bilinear|nearest"?,"path":file? (whole image),"dir":folder? (one file per slice in images/),"html":bool=false,"slices":"all|user"="all","numbers":[n]?} → no path/dir: {bytes,width,height,colors} estimate; else {files, html, bytes})";

// Where Save for Web writes. Each key is taken as any JSON value because a value of
// another type than the one named counts as absent, except "slices", whose presence picks
// the mode: one of another type is refused. The Web settings and the size keys are read by
// their own readers from the same parameters.
struct SaveForWebDestination {
  std::optional<json::Value> path, dir, html, images_folder, slices, numbers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "path", .shown = "file?", .bare = true, .takes = record::json_type::string},
        self.path);
    v.opt(
        commands::Param{
            .key = "dir", .shown = "folder?", .bare = true, .takes = record::json_type::string},
        self.dir);
    v.opt(commands::Param{.key = "html",
                          .shown = "bool=false",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.html);
    v.opt(commands::Param{.key = "imagesFolder",
                          .shown = "str=images",
                          .bare = true,
                          .takes = record::json_type::string},
          self.images_folder);
    v.opt(
        commands::Param{
            .key = "slices", .shown = "all|user", .bare = true, .takes = record::json_type::string},
        self.slices);
    v.opt(
        commands::Param{
            .key = "numbers", .shown = "[n]?", .bare = true, .takes = record::json_type::sequence},
        self.numbers);
  }
};

// Save for Web's schema: its settings' keys, the copy's size keys and the destination's,
// each read by its own reader from the same parameters.
struct SaveForWebKeys {
  WebSettingsKeys settings;
  WebSizeKeys size;
  SaveForWebDestination destination;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    WebSettingsKeys::fields(self.settings, v);
    WebSizeKeys::fields(self.size, v);
    SaveForWebDestination::fields(self.destination, v);
  }
};

// A non-empty string; other types and "" count as absent.
std::optional<std::string> web_text_param(const std::optional<json::Value>& v) {
  if (!v || !v->is_string() || v->if_string()->empty()) return std::nullopt;
  return *v->if_string();
}

json::Value web_colors(const Optimized& o) {
  return o.palette_size ? json::Value(static_cast<std::uint64_t>(*o.palette_size)) : json::Value();
}

std::string web_hex2(std::uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[v >> 4], kHex[v & 15]};
}

// Half away from zero.
std::int32_t web_scaled(std::int32_t v, double k) { return static_cast<std::int32_t>(std::round(v * k)); }

}  // namespace

std::expected<json::Value, EngineError> save_for_web_with_writer(Session& s, const json::Value& params,
                                                                 const WebWriter& write) {
  auto settings = WebSettings::from_params(params, kSaveForWebId);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto where = commands::read_params<SaveForWebDestination>(params, kSaveForWebId);
  if (!where) return std::unexpected(std::move(where.error()));
  // "slices" is a word; a given value of another type is refused before anything renders.
  if (where->slices && !where->slices->is_null() && !where->slices->is_string())
    return std::unexpected(
        EngineError::invalid_params(kSaveForWebId, commands::invalid_type_text("slices", *where->slices, "a string")));
  // So is an "html" that is no boolean, or "numbers" that are no list.
  if (where->html)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, "html", *where->html))
      return std::unexpected(EngineError::invalid_params(kSaveForWebId, *why));
  if (where->numbers && !where->numbers->is_null() && !where->numbers->is_array())
    return std::unexpected(
        EngineError::invalid_params(kSaveForWebId, commands::invalid_type_text("numbers", *where->numbers, "a sequence")));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> source = st->doc;
  auto copy = web_document(*source, params, *settings);
  if (!copy) return std::unexpected(std::move(copy.error()));
  const std::uint32_t w = copy->doc.width, h = copy->doc.height;
  const float ppi = copy->doc.resolution;
  std::optional<std::vector<std::uint8_t>> icc;
  if (copy->doc.icc_profile) icc = std::vector<std::uint8_t>(copy->doc.icc_profile->begin(), copy->doc.icc_profile->end());
  auto rendered = render_tiled(std::make_shared<const Document>(std::move(copy->doc)),
                               Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  const std::span<const float> px(rendered->pixels.data()->data(), static_cast<std::size_t>(w) * h * 4);
  const std::optional<std::string> xmp = web_xmp(*source, settings->metadata);
  const auto encode = [&](const Rect& r) {
    return optimize(px, w, r, *settings, icc ? std::optional<std::span<const std::uint8_t>>(*icc) : std::nullopt,
                    xmp ? std::optional<std::string_view>(*xmp) : std::nullopt, ppi, false);
  };
  const Rect whole{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};

  const std::vector<slices::ResolvedSlice> resolved = slices::resolve(*source);
  std::vector<const slices::ResolvedSlice*> selected;
  const json::Array* listed = where->numbers ? where->numbers->if_array() : nullptr;
  const bool user_only = where->slices && where->slices->is_string() && *where->slices->if_string() == "user";
  for (const slices::ResolvedSlice& r : resolved) {
    bool take = true;
    if (listed != nullptr) {
      take = std::any_of(listed->begin(), listed->end(), [&r](const json::Value& v) {
        const json::Number* n = v.if_number();
        const auto u = n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
        return u && *u == r.number;
      });
    } else if (user_only) {
      take = r.origin != slices::SliceOrigin::Auto;
    }
    if (take) selected.push_back(&r);
  }
  const std::optional<std::string> path = web_text_param(where->path), dir = web_text_param(where->dir);
  if (!path && !dir) {
    auto e = encode(whole);
    if (!e) return std::unexpected(std::move(e.error()));
    json::Object out;
    out["format"] = json::Value(e->extension);
    out["bytes"] = json::Value(static_cast<std::uint64_t>(e->bytes.size()));
    out["width"] = json::Value(w);
    out["height"] = json::Value(h);
    out["colors"] = web_colors(*e);
    return json::Value(std::move(out));
  }
  json::Object out;
  if (path && !dir && (resolved.size() == 1 || !where->slices)) {
    auto e = encode(whole);
    if (!e) return std::unexpected(std::move(e.error()));
    if (auto written = write(*path, e->bytes); !written) return std::unexpected(std::move(written.error()));
    out["files"] = json::Value(json::Array{json::Value(*path)});
    out["bytes"] = json::Value(static_cast<std::uint64_t>(e->bytes.size()));
    out["width"] = json::Value(w);
    out["height"] = json::Value(h);
    out["colors"] = web_colors(*e);
  } else {
    const std::string folder = dir ? *dir : std::filesystem::path(*path).parent_path().string();
    const bool html = where->html && where->html->if_bool() != nullptr && *where->html->if_bool();
    std::string images = "images";
    if (where->images_folder && where->images_folder->is_string()) images = *where->images_folder->if_string();
    const std::string base = path ? std::string(file_cmds::stem(*path)) : slices::base_name(*source);
    const std::string_view ext = web_format_extension(settings->format);
    std::set<std::string> used;
    if (html) used.insert("spacer.gif");
    const auto record_of = [&source](const slices::ResolvedSlice& r) -> const slices::Slice* {
      if (!r.id) return nullptr;
      for (const slices::Slice& sl : source->slices.list)
        if (sl.id == *r.id) return &sl;
      return nullptr;
    };
    const auto stored_index = [&source](std::uint32_t id) {
      for (std::size_t i = 0; i < source->slices.list.size(); ++i)
        if (source->slices.list[i].id == id) return i;
      return source->slices.list.size();
    };
    const auto scaled = [&](const Rect& r) {
      return Rect{std::max(web_scaled(r.x0, copy->scale_x), 0), std::max(web_scaled(r.y0, copy->scale_y), 0),
                  std::min(web_scaled(r.x1, copy->scale_x), static_cast<std::int32_t>(w)),
                  std::min(web_scaled(r.y1, copy->scale_y), static_cast<std::int32_t>(h))};
    };
    json::Array files;
    std::vector<HtmlCell> cells;
    std::uint64_t bytes = 0;
    for (const slices::ResolvedSlice* r : selected) {
      const Rect rect = scaled(r->rect);
      if (rect.is_empty()) continue;
      const slices::Slice* rec = record_of(*r);
      std::vector<Rect> pieces{rect};
      if (html) {
        // The parts not covered by a later stored slice (by every other stored one, for an
        // automatic slice), top to bottom and left to right.
        std::vector<Rect> over;
        const std::size_t mine = r->id ? stored_index(*r->id) : 0;
        for (const slices::ResolvedSlice* other : selected) {
          if (other == r || !other->id) continue;
          if (r->id && stored_index(*other->id) <= mine) continue;
          over.push_back(scaled(other->rect));
        }
        pieces = slices::auto_slices(rect, over);
      }
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Rect& piece = pieces[i];
        HtmlCell cell{piece, {}, {}};
        if (r->kind == slices::SliceKind::NoImageSlice) {
          if (rec != nullptr && rec->background)
            cell.attributes = " bgcolor=\"#" + web_hex2((*rec->background)[1]) + web_hex2((*rec->background)[2]) +
                              web_hex2((*rec->background)[3]) + "\"";
          if (i == 0 && rec != nullptr) cell.content = rec->cell_text_is_html ? rec->cell_text : html_escape(rec->cell_text);
          cells.push_back(std::move(cell));
          continue;
        }
        auto e = encode(piece);
        if (!e) return std::unexpected(std::move(e.error()));
        std::string stem = slice_file(r->name);
        if (pieces.size() > 1) stem += (i + 1 < 10 ? "_0" : "_") + std::to_string(i + 1);
        std::string name = stem + "." + std::string(ext);
        for (std::size_t n = 2; used.contains(unicode::to_lower(name)); ++n)
          name = stem + "_" + std::to_string(n) + "." + std::string(ext);
        used.insert(unicode::to_lower(name));
        const std::string rel = images.empty() ? name : images + "/" + name;
        const std::string target = file_cmds::join(folder, rel);
        if (auto written = write(target, e->bytes); !written) return std::unexpected(std::move(written.error()));
        files.emplace_back(target);
        bytes += e->bytes.size();
        const std::string img = "\n\t\t\t<img src=\"" + html_escape(rel) + "\" width=\"" + std::to_string(piece.width()) +
                                "\" height=\"" + std::to_string(piece.height()) + "\" alt=\"" +
                                html_escape(rec != nullptr ? rec->alt : std::string()) + "\">";
        if (rec != nullptr && !rec->url.empty())
          cell.content = "\n\t\t\t<a href=\"" + html_escape(rec->url) + "\"" +
                         (rec->target.empty() ? std::string() : " target=\"" + html_escape(rec->target) + "\"") + ">" +
                         img + "</a>";
        else
          cell.content = img;
        cells.push_back(std::move(cell));
      }
    }
    json::Value page;
    if (html) {
      std::optional<std::string> spacer;
      if (cells.size() >= 2) {
        const std::uint8_t index = 0;
        const std::uint8_t black[3] = {0, 0, 0};
        auto gif = codecs::web::encode_gif_indexed(1, 1, std::span(&index, 1), black, true, 0, false);
        if (!gif) return std::unexpected(EngineError::failed(gif.error().message()));
        spacer = images.empty() ? std::string("spacer.gif") : images + "/spacer.gif";
        if (auto written = write(file_cmds::join(folder, *spacer), *gif); !written)
          return std::unexpected(std::move(written.error()));
      }
      const std::string text = html_table(base, w, h, cells, spacer ? std::optional<std::string_view>(*spacer) : std::nullopt);
      const std::string page_path = file_cmds::join(folder, base + ".html");
      const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
      if (auto written = write(page_path, std::span(b, text.size())); !written) return std::unexpected(std::move(written.error()));
      page = json::Value(page_path);
    }
    out["files"] = json::Value(std::move(files));
    out["html"] = std::move(page);
    out["bytes"] = json::Value(bytes);
    out["slices"] = json::Value(static_cast<std::uint64_t>(selected.size()));
    out["width"] = json::Value(w);
    out["height"] = json::Value(h);
  }
  last_save_for_web(s) = params;
  (void)automate_cmds::fire_event(s, "export");
  return json::Value(std::move(out));
}

namespace {

std::expected<json::Value, EngineError> save_for_web(Session& s, const json::Value& params) {
  return save_for_web_with_writer(s, params, [&s](std::string_view path, std::span<const std::uint8_t> bytes) {
    return file_cmds::write_export(s, "Save for Web", path, bytes);
  });
}

// The export preferences Quick Export and Export Preferences read and change.
constexpr std::string_view kExportKeys[] = {"quickExportFormat", "quickExportLocation", "jpegQuality", "webpLossless",
                                            "webpQuality",       "metadata",            "convertToSrgb"};

struct QuickExportParams {
  std::optional<json::Value> path;  // a non-empty string; anything else counts as absent
  static constexpr std::string_view kNote = "→ {path, format, bytes}";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "path",
            .shown = "str?",
            .bare = true,
            .note =
                R"(required unless Export Preferences › Location is "sameFolder" and the document is saved)",
            .own_type_rule = true,
            .takes = record::json_type::string},
        self.path);
  }
};

// The export preferences given to Export Preferences, passed on as they came (null too);
// the preferences check them, so each shows the values they take.
struct ExportPrefsParams {
  std::array<commands::Given<json::Value>, std::size(kExportKeys)> values;
  static constexpr std::string_view kNote = "→ {values}";
  static constexpr std::string_view kShown[] = {R"("png|jpg|gif|webp"?)", R"("ask|sameFolder"?)", "1..100?", "bool?",
                                                "1..100?", R"("none|copyright|all"?)", "bool?"};
  static_assert(std::size(kShown) == std::size(kExportKeys));
  // The JSON type of each key; the preference's own reader refuses another type for the
  // words and numbers with its own text.
  static constexpr std::uint8_t kTakes[] = {record::json_type::string, record::json_type::string,
                                            record::json_type::number, record::json_type::boolean,
                                            record::json_type::number, record::json_type::string,
                                            record::json_type::boolean};
  static constexpr bool kOwnRule[] = {true, true, true, false, true, true, false};
  static_assert(std::size(kTakes) == std::size(kExportKeys) &&
                std::size(kOwnRule) == std::size(kExportKeys));
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    for (std::size_t i = 0; i < std::size(kExportKeys); ++i)
      v.opt(commands::Param{.key = kExportKeys[i],
                            .shown = kShown[i],
                            .own_type_rule = kOwnRule[i],
                            .takes = kTakes[i]},
            self.values[i]);
  }
};

std::expected<json::Value, EngineError> export_preferences(Session& s, const ExportPrefsParams& given) {
  json::Object values;
  for (std::size_t i = 0; i < std::size(kExportKeys); ++i)
    if (given.values[i].given) values["export." + std::string(kExportKeys[i])] = given.values[i].value;
  if (!values.empty()) {
    auto set = s.execute("prefs.set", json::Value(json::Object{{"values", json::Value(std::move(values))}}));
    if (!set) return std::unexpected(EngineError::invalid_params("file.export.exportPreferences", set.error().message()));
  }
  json::Object out;
  out["section"] = json::Value("export");
  out["values"] = s.prefs->get("export").value_or(json::Value(json::Object{}));
  return json::Value(std::move(out));
}

std::expected<json::Value, EngineError> quick_export(Session& s, const QuickExportParams& given) {
  constexpr std::string_view kId = "file.export.quickExport";
  const prefs::Export pref = s.prefs->export_;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  static constexpr std::string_view kFormatIds[] = {"png", "jpg", "gif", "webp"};
  const std::string_view format = kFormatIds[static_cast<std::size_t>(pref.quick_export_format)];
  std::string path;
  if (const std::optional<std::string> p = web_text_param(given.path)) {
    path = *p;
  } else if (pref.quick_export_location == prefs::ExportLocation::SameFolder && st->path) {
    path = file_cmds::join(std::filesystem::path(*st->path).parent_path().string(),
                           std::string(file_cmds::stem(*st->path)) + "." + std::string(format));
    // Beside a PNG document a PNG export lands on the document's own file. The window asks
    // first (its Quick Export offers that path in the save dialog); a caller that cannot be
    // asked, a script, is refused rather than replacing the original without a word.
    std::error_code ec;
    if (path == *st->path || std::filesystem::equivalent(path, *st->path, ec))
      return std::unexpected(EngineError::failed(
          "Quick Export would replace \u201c" + std::filesystem::path(*st->path).filename().string() +
          "\u201d, the file this document was opened from; give a \"path\" to export elsewhere"));
  } else {
    return std::unexpected(EngineError::invalid_params(
        kId, "missing `path` (Export Preferences \u203a Location is \"ask\", or the document was never saved)"));
  }
  const std::shared_ptr<const Document> source = st->doc;
  json::Object out;
  out["path"] = json::Value(path);
  out["format"] = json::Value(format);
  if (pref.quick_export_format == prefs::QuickExportFormat::Webp) {
    WebSettings srgb;
    srgb.convert_to_srgb = pref.convert_to_srgb;
    auto copy = web_document(*source, json::Value(json::Object{}), srgb);
    if (!copy) return std::unexpected(std::move(copy.error()));
    std::optional<double> quality;
    if (!pref.webp_lossless) quality = (std::clamp<double>(pref.webp_quality, 1.0, 100.0) - 1.0) * 12.0 / 99.0;
    auto warnings = file_cmds::save_doc(copy->doc, path, quality);
    if (!warnings) return std::unexpected(std::move(warnings.error()));
    (void)automate_cmds::fire_event(s, "export");
    json::Array list;
    for (const std::string& w : *warnings) list.emplace_back(w);
    out["warnings"] = json::Value(std::move(list));
    return json::Value(std::move(out));
  }
  static constexpr std::string_view kMetadata[] = {"none", "copyright", "all"};
  json::Object wp{{"metadata", json::Value(kMetadata[static_cast<std::size_t>(pref.metadata)])},
                  {"convertToSrgb", json::Value(pref.convert_to_srgb)},
                  {"transparency", json::Value(true)}};
  if (format == "jpg") {
    wp["format"] = json::Value("jpeg");
    wp["quality"] = json::Value(static_cast<std::uint64_t>(std::min<std::uint32_t>(pref.jpeg_quality, 100)));
  } else {
    wp["format"] = json::Value(format == "gif" ? "gif" : "png24");
  }
  auto settings = WebSettings::from_params(json::Value(std::move(wp)), kId);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto copy = web_document(*source, json::Value(json::Object{}), *settings);
  if (!copy) return std::unexpected(std::move(copy.error()));
  const std::uint32_t w = copy->doc.width, h = copy->doc.height;
  std::optional<std::vector<std::uint8_t>> icc;
  if (copy->doc.icc_profile) icc = std::vector<std::uint8_t>(copy->doc.icc_profile->begin(), copy->doc.icc_profile->end());
  const float ppi = copy->doc.resolution;
  auto rendered = render_tiled(std::make_shared<const Document>(std::move(copy->doc)),
                               Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  const std::optional<std::string> xmp = web_xmp(*source, settings->metadata);
  auto e = optimize(std::span<const float>(rendered->pixels.data()->data(), static_cast<std::size_t>(w) * h * 4), w,
                    Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, *settings,
                    icc ? std::optional<std::span<const std::uint8_t>>(*icc) : std::nullopt,
                    xmp ? std::optional<std::string_view>(*xmp) : std::nullopt, ppi, false);
  if (!e) return std::unexpected(std::move(e.error()));
  if (auto written = file_cmds::write_export(s, "Quick Export", path, e->bytes); !written)
    return std::unexpected(std::move(written.error()));
  (void)automate_cmds::fire_event(s, "export");
  out["bytes"] = json::Value(static_cast<std::uint64_t>(e->bytes.size()));
  return json::Value(std::move(out));
}

// Save for Web's settings' readers keep the Web settings' own leniency (values of another
// type are ignored), so its row reads its JSON itself; record Keys (settings keys, which no
// typed reader takes) gives the schema. Image Assets' keys are settings keys too.
template <class Keys>
CommandSpec web_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                    EnableFn enabled, RunFn run, std::optional<std::string_view> shortcut) {
  return commands::with_schema<Keys>(CommandSpec{id, label, menu, {}, enabled, run, shortcut, true, nullptr, kTypedParams});
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {
      commands::with_summary(web_row<SaveForWebKeys>(kSaveForWebId, "Save for Web (Legacy)…", kWebExportMenu,
                                                            color_cmds::has_doc, save_for_web, "Cmd+Alt+Shift+S"),
                             kSaveForWebSummary),
      commands::command<ExportPrefsParams, export_preferences>("file.export.exportPreferences",
                                                               "Export Preferences…", kWebExportMenu,
                                                               brush_cmds::always),
      commands::command<QuickExportParams, quick_export>("file.export.quickExport", "Quick Export", {},
                                                         file_cmds::native_doc),
      web_row<ImageAssetsKeys>("file.generate.imageAssets", "Image Assets", kWebGenerateMenu, color_cmds::has_doc,
                               image_assets, std::nullopt),
  };
}

}  // namespace brevanto::web_cmds

namespace brevanto::web_cmds {

json::Value web_state_json(const WebState& state) { return state.last_save; }

json::Value& last_save_for_web(Session& s) { return s.family_states.of<WebState>(kWebStateType).last_save; }

}  // namespace brevanto::web_cmds
