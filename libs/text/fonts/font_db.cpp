/*
 * Answers questions about families and faces from a font collection, opening a parser on a face's
 * blob when the answer lies in its tables. Registering a blob adds its faces, drops the answers
 * cached by family and by PostScript name, and rebuilds the generic and fallback families. The
 * position of a face in its family links the parts: the list of faces keeps that order, and
 * pinning a style uses it to find the face, isolate it and remember the hidden family. Queries
 * that use the parser may map a file, so they are not const.
 */
#include "text/fonts/font_db.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "doc/text/text_model.hpp"
#include "text/fallback.hpp"
#include "text/served/served.hpp"

namespace brevanto::text::fonts {

std::atomic<std::uint64_t> GENERATION{0};

namespace {

// Rounded half away from zero and limited to 0..65535.
std::uint16_t db_weight_u16(float w) {
  // A NaN would pass through the clamp, and converting it to an integer is undefined, so
  // non-finite weights become 0 first. 349.5 gives 350 and 70000 gives 65535.
  if (!std::isfinite(w)) return 0;
  return static_cast<std::uint16_t>(std::clamp(std::round(w), 0.0f, 65535.0f));
}

// The full Unicode lower case; ASCII text (most family names) lowered directly.
std::string db_lower(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return unicode::ascii_lower(s);
  return unicode::to_lower(s);
}

// The names sorted by (leading ".", Unicode lower case), bytewise, stably.
void db_sort_names(std::vector<std::string>& names) {
  // The lower-case key is made once per name instead of in each comparison. It is a finished
  // string before the pair moves the name away.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& n : names) keyed.emplace_back(db_lower(n), std::move(n));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool da = a.second.starts_with('.'), dbb = b.second.starts_with('.');
    // Names without the dot go first: "Zed" sorts before ".Alpha" although its key is larger.
    if (da != dbb) return !da;
    return a.first < b.first;
  });
  names.clear();
  for (auto& [key, n] : keyed) names.push_back(std::move(n));
}

// The English record of a name id or else the first, an empty text counting as absent.
std::optional<std::string> db_name(const std::optional<parser::Face>& face, std::uint16_t id) {
  if (!face) return std::nullopt;
  std::optional<std::string> n = face->name(id);
  if (n && n->empty()) return std::nullopt;
  return n;
}

bool db_white_space_only(std::string_view s) { return utf8::trim_white_space(s).empty(); }

}  // namespace

std::string derived_style_name(float weight, bool italic) {
  const float r = std::isfinite(weight) ? std::round(weight) : 0.0f;
  const char* name = r <= 150   ? "Thin"
                     : r <= 250 ? "ExtraLight"
                     : r <= 350 ? "Light"
                     : r <= 450 ? "Regular"
                     : r <= 550 ? "Medium"
                     : r <= 650 ? "SemiBold"
                     : r <= 750 ? "Bold"
                     : r <= 850 ? "ExtraBold"
                                : "Black";
  if (!italic) return name;
  if (r > 350 && r <= 450) return "Italic";
  return std::string(name) + " Italic";
}

std::optional<std::string> localized_name(std::string_view name, std::span<const parser::NameRecord> records) {
  for (const parser::NameRecord& r : records) {
    if (!r.language || r.language->empty()) continue;
    const std::string_view tag = *r.language;
    // The tag is cut at its first "-" or "_", so "en-GB" and "en_US" both count as English; a tag
    // with neither is taken whole.
    const std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
    if (unicode::ascii_equal_ignoring_case(primary, "en")) continue;
    if (db_white_space_only(r.text) || r.text == name) continue;
    return r.text;
  }
  return std::nullopt;
}

std::optional<BlobRef> isolated_face(const BlobRef& blob, std::uint32_t index) {
  if (!blob) return std::nullopt;
  const std::span<const std::uint8_t> d = blob->bytes();
  // The parser checks the header, that the index names a face of the file (so a
  // collection's offset of that face lies inside it) and that the face's tables fit.
  if (!parser::Face::open(d, index)) return std::nullopt;
  if (parser::read_be32(d, 0) != parser::make_tag("ttcf")) return blob;  // a single font: index 0
  // The limit bounds the copy made below; a single font has already been returned as the same
  // blob, uncopied and whatever its size.
  if (d.size() > kMaxIsolatedCollection) return std::nullopt;
  std::vector<std::uint8_t> copy(d.begin(), d.end());
  // A collection header holds the number of fonts, big-endian, at byte 8 and their offsets from
  // byte 12. The count becomes 1 and the chosen offset goes into the first slot: for index 2,
  // bytes 20 to 23 go to 12. The whole file is kept because table offsets count from its start.
  copy[8] = copy[9] = copy[10] = 0;
  copy[11] = 1;
  std::copy_n(d.begin() + 12 + 4 * std::size_t{index}, 4, copy.begin() + 12);
  return Blob::from_bytes(std::move(copy));
}

FontDb::FontDb() {
  // Registration raises GENERATION, so constructing one database moves the counter by four.
  for (Builtin b : {Builtin::INTER_REGULAR, Builtin::INTER_MEDIUM, Builtin::INTER_SEMIBOLD,
                    Builtin::JETBRAINS_MONO_REGULAR})
    (void)register_blob(Blob::from_static(builtin_font(b)));
  refresh_generics();
}

FontDb FontDb::from_environment() {
  FontDb db;
  if (std::getenv("BREVANTO_NO_SYSTEM_FONTS") == nullptr) db.load_system_fonts();
  return db;
}

std::vector<std::string> FontDb::register_blob(const BlobRef& blob) {
  std::vector<std::string> names;
  for (std::uint32_t id : context_.register_blob(blob)) {
    // Several faces can belong to one family, so a name is added only when it is not in the list
    // yet.
    std::string n = *context_.family_name(id);
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  db_sort_names(names);
  // New faces can change earlier answers, including a guess stored for a PostScript name that had
  // no exact face. The isolated faces stay cached, so their hidden families remain in use.
  postscript_cache_.clear();
  face_cache_.clear();
  refresh_generics();
  ++GENERATION;
  return names;
}

void FontDb::refresh_generics() {
  auto assign = [&](const char* family, std::initializer_list<Generic> generics) {
    // A family that is not there yet leaves its generics empty for a later call to fill; a generic
    // that already has a family keeps it. This makes repeated calls harmless to earlier choices.
    if (!context_.family(family)) return;
    for (Generic g : generics)
      if (context_.generic(g).empty()) context_.set_generic(g, {family});
  };
  assign("Inter", {Generic::SansSerif, Generic::Serif, Generic::SystemUi, Generic::UiSansSerif});
  assign("JetBrains Mono", {Generic::Monospace, Generic::UiMonospace});
  std::vector<std::string> list;
  // The list is built anew in order of preference: the CJK candidates in the order for the
  // interface's locale, then the script families not already listed. Names the collection lacks
  // are left out.
  for (std::string& name : fallback_candidates(cjk::script_order(cjk::ui_locale())))
    if (context_.family(name)) list.push_back(std::move(name));
  for (std::string& name : served::script_fallback_families())
    if (context_.family(name) && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
  fallback_families_ = std::move(list);
}

std::vector<std::string> FontDb::families() const {
  std::vector<std::string> names = context_.family_names();
  std::erase_if(names, [](const std::string& n) { return n.starts_with('.'); });
  db_sort_names(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<FaceInfo> FontDb::faces(std::string_view family) {
  // An unknown family is not cached, so a name that is registered later is found without clearing
  // anything.
  if (const auto it = face_cache_.find(family); it != face_cache_.end()) return it->second;
  const Family* f = context_.family(family);
  if (!f) return {};
  std::vector<FaceInfo> out;
  // Mapping a file adds no family, so `f` stays valid through the loop.
  for (const CollectionFace& cf : f->faces) {
    // A face whose blob is missing or does not open still gets an entry. select_named_face uses a
    // position in this list as an index into the family's faces, so skipping one would pin the
    // wrong face.
    FaceInfo info;
    info.family = f->name;
    const BlobRef blob = context_.blob_of(cf);
    std::optional<parser::Face> face;
    if (blob) face = parser::Face::open(blob->bytes(), cf.index, blob);
    info.weight = cf.weight;
    info.italic = cf.slant != Slant::Normal;
    // Name 17, the typographic subfamily, is preferred because name 2 is usually held to the four
    // basic styles. Without either, the weight decides: 600 and italic give "SemiBold Italic".
    std::optional<std::string> style = db_name(face, 17);
    if (!style) style = db_name(face, 2);
    info.style = style ? *style : derived_style_name(info.weight, info.italic);
    info.postscript_name = db_name(face, 6);
    if (face)
      for (const parser::VariationAxis& a : face->axes())
        info.axes.push_back({parser::tag_text(a.tag), a.min, a.default_, a.max});
    out.push_back(std::move(info));
  }
  face_cache_.emplace(std::string(family), out);
  return out;
}

std::optional<FaceInfo> FontDb::named_face(std::string_view family, std::string_view style) {
  // faces returns a copy, so moving the match out of it leaves the cache whole. The first match
  // wins.
  for (FaceInfo& f : faces(family))
    if (unicode::ascii_equal_ignoring_case(f.style, style)) return std::move(f);
  return std::nullopt;
}

void FontDb::select_named_face(CharStyle& style) {
  const std::vector<FaceInfo> list = faces(style.font_family);
  if (list.empty()) return;
  std::optional<std::size_t> chosen;
  if (style.postscript_name)
    for (std::size_t i = 0; i < list.size() && !chosen; ++i)
      if (list[i].postscript_name && *list[i].postscript_name == *style.postscript_name) chosen = i;
  // Without a PostScript match, style name, weight and italic flag must all agree: a style called
  // "Bold" with weight 400 does not take a face of weight 700. With no match the style stays as it
  // was.
  if (!chosen && !style.font_style.empty())
    for (std::size_t i = 0; i < list.size() && !chosen; ++i)
      if (unicode::ascii_equal_ignoring_case(list[i].style, style.font_style) &&
          db_weight_u16(list[i].weight) == style.weight && list[i].italic == style.italic)
        chosen = i;
  if (!chosen) return;
  const auto p = static_cast<std::uint32_t>(*chosen);
  // The key is made from the requested family, before the style's family is replaced below.
  const auto key = std::make_pair(style.font_family, p);
  std::string hidden;
  if (const auto it = isolated_cache_.find(key); it != isolated_cache_.end()) {
    hidden = it->second;
  } else {
    const Family* f = context_.family(style.font_family);
    if (!f || p >= f->faces.size()) return;
    // The face and the id are copied out, so nothing reads through the family pointer once the
    // hidden family is registered.
    const CollectionFace face = f->faces[p];
    const std::uint32_t family_id = f->id;
    const BlobRef blob = context_.blob_of(face);
    if (!blob) return;
    const std::optional<BlobRef> isolated = isolated_face(blob, face.index);
    // A failure here is not cached and leaves the style unchanged, so the next call tries again.
    if (!isolated) return;
    // Family id 12 and position 3 give ".Brevanto-face-12-3". The blob goes straight to the
    // collection, past FontDb::register_blob, so the caches and GENERATION are untouched by
    // pinning.
    hidden = ".Brevanto-face-" + std::to_string(family_id) + "-" + std::to_string(p);
    (void)context_.register_blob(*isolated, hidden);
    isolated_cache_.emplace(key, hidden);
  }
  style.font_family = hidden;
  style.weight = db_weight_u16(list[p].weight);
  style.italic = list[p].italic;
}

std::map<std::string, std::string> FontDb::localized_family_names() {
  std::map<std::string, std::string> out;
  for (const std::string& name : families()) {
    const Family* f = context_.family(name);
    if (!f || f->faces.empty()) continue;
    const CollectionFace first = f->faces.front();
    const BlobRef blob = context_.blob_of(first);
    if (!blob) continue;
    const std::optional<parser::Face> face = parser::Face::open(blob->bytes(), first.index, blob);
    if (!face) continue;
    // Name 16, the typographic family, is tried first and name 1 only when there are no such
    // records. Only the family's first face is read.
    std::vector<parser::NameRecord> records = face->names(16);
    if (records.empty()) records = face->names(1);
    if (std::optional<std::string> local = localized_name(name, records)) out.emplace(name, std::move(*local));
  }
  return out;
}

std::vector<char32_t> FontDb::charmap(std::string_view family, std::uint16_t weight, bool italic) {
  const Family* f = context_.family(family);
  if (!f || f->faces.empty()) return {};
  std::size_t best = 0;
  double best_score = 0;
  for (std::size_t i = 0; i < f->faces.size(); ++i) {
    const CollectionFace& cf = f->faces[i];
    // The lowest score wins and a tie keeps the earlier face. A wrong slant costs 10000, more than
    // ordinary weight differences: for 400 upright, an italic 400 scores 10000 and an upright 700
    // scores 300, so the latter is chosen.
    double score = std::trunc(std::fabs(static_cast<double>(cf.weight) - weight));
    if ((cf.slant != Slant::Normal) != italic) score += 10000;
    if (i == 0 || score < best_score) {
      best = i;
      best_score = score;
    }
  }
  const CollectionFace chosen = f->faces[best];
  const BlobRef blob = context_.blob_of(chosen);
  if (!blob) return {};
  const std::optional<parser::Face> face = parser::Face::open(blob->bytes(), chosen.index, blob);
  if (!face) return {};
  std::vector<char32_t> out;
  for (const parser::CmapEntry& e : face->cmap()) {
    const char32_t c = e.code_point;
    // Surrogates, values beyond Unicode, control characters, white space other than the plain
    // space, and the variation selectors FE00 to FE0F are left out.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (c != 0x20 && utf8::is_white_space(c)) continue;
    if (c >= 0xFE00 && c <= 0xFE0F) continue;
    out.push_back(c);
  }
  // Sorting must come first, because unique removes only neighbouring duplicates.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace brevanto::text::fonts
