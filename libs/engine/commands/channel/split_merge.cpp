/*
 * Takes one document apart into grey ones, or joins grey ones into a new document, by way of
 * planes holding one float per pixel. The parameters are read into a struct, and run_split or
 * run_merge does the work. Each run keeps one order: check, read pixels, build the results, close
 * the sources, add the results. Until the closing step the session is only read, so an earlier
 * failure leaves it as it was. Documents are named by their position in s.docs, and mergeable
 * serves both as the enable test's measure and as Merge's default choice.
 */
#include "engine/commands/channel/split_merge.hpp"

#include <algorithm>
#include <cmath>

#include "color/color_records.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/commands/channel/plain_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace split_merge_impl {

constexpr std::string_view kSplitId = "channel.split";
constexpr std::string_view kMergeId = "channel.merge";

struct SplitParams {
  std::optional<json::Value> close_original;
  std::optional<bool> discard_changes;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "closeOriginal", .takes = record::json_type::boolean},
          self.close_original);
    v.opt("discardChanges", self.discard_changes);
  }
};

struct MergeParams {
  std::optional<std::string> mode;
  // Kept as raw JSON because run_merge treats null, a list and other values differently.
  std::optional<json::Value> documents;
  std::optional<std::string> name;
  std::optional<bool> discard_changes;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("mode", self.mode);
    v.opt(
        commands::Param{
            .key = "documents", .own_type_rule = true, .takes = record::json_type::sequence},
        self.documents);
    v.opt("name", self.name);
    v.opt("discardChanges", self.discard_changes);
  }
};

// The refusal of closing a document with unsaved changes unless the caller discards them.
std::optional<EngineError> unsaved_refusal(const DocState& st, std::optional<bool> discard) {
  // An unmodified document passes whatever the flag says, and an absent flag counts as false.
  if (!st.modified() || discard.value_or(false)) return std::nullopt;
  return EngineError::failed("\"" + st.doc->name + "\" has unsaved changes; pass \"discardChanges\": true to close it");
}

std::expected<json::Value, EngineError> run_split(Session& s, const SplitParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Sharing ownership keeps the document, and the `plain` pointer into it, valid for the whole
  // run, even once the session has closed it.
  const std::shared_ptr<const Document> doc = st->doc;
  // Only an explicit false keeps the original open; a missing value or true means closing it.
  const bool close = !(p.close_original && p.close_original->if_bool() && !*p.close_original->if_bool());
  if (close)
    if (auto refused = unsaved_refusal(*st, p.discard_changes)) return std::unexpected(std::move(*refused));
  // Every document is built before the session changes, so a failure changes nothing.
  const Layer* plain = plain_layer(*doc);
  // With a plain layer its id is passed and its own samples are read; without one the request is
  // for the whole document.
  auto px = native_pixels(doc, plain ? std::optional<LayerId>(plain->id) : std::nullopt);
  if (!px) return std::unexpected(std::move(px.error()));
  const auto names = color_channel_names(doc->mode);
  // The samples are interleaved, so the division gives the number of pixels, guarded against zero
  // samples. With 12 values at 4 per pixel there are 3 pixels, and channel 1 of pixel 2 lies at 2
  // * 4 + 1 = 9.
  const std::size_t count = px->samples == 0 ? 0 : px->data.size() / px->samples;
  std::vector<Document> made;
  for (std::size_t c = 0; c < names.size(); ++c) {
    auto plane = allocation::capacity(count, "splitting channels");
    if (!plane) return std::unexpected(std::move(plane.error()));
    for (std::size_t i = 0; i < count; ++i) plane->push_back(px->data[i * px->samples + c]);
    // The first letter in upper case; Black is K, as printers call it.
    char letter = names[c] == "Black" ? 'K' : names[c].empty() ? '?' : names[c][0];
    // Only ASCII letters are raised: a channel name starting with "a" gives the suffix "_A", while
    // an empty name has already become "?".
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    auto d = gray_document(doc->name + "_" + std::string(1, letter), *doc, *plane);
    if (!d) return std::unexpected(std::move(d.error()));
    made.push_back(std::move(*d));
  }
  // Every colour plane has been copied out by now, so the interleaved samples are released before
  // the alpha planes take up memory.
  px->data = {};
  for (const AlphaChannel& ch : doc->channels) {
    // Reading over the whole canvas gives the plane the document's full size, whatever area the
    // channel's surface covers. The new document gets the channel's whole name as suffix, not one
    // letter.
    auto plane = read_plane(ch.surface, image_cmds::canvas_rect(*doc));
    if (!plane) return std::unexpected(std::move(plane.error()));
    auto d = gray_document(doc->name + "_" + ch.name, *doc, *plane);
    if (!d) return std::unexpected(std::move(d.error()));
    made.push_back(std::move(*d));
  }
  // This relies on s.active still naming the document that was read, so it comes before
  // add_document.
  if (close && s.active) {
    auto closed = s.close(*s.active, p.discard_changes.value_or(false));
    if (!closed) return std::unexpected(std::move(closed.error()));
  }
  json::Array indices;
  // The reply lists the indices in the order of `made`: colour channels first, then the document's
  // further channels.
  for (Document& d : made) indices.push_back(json::Value(s.add_document(std::move(d))));
  return json::Value(json::Object{{"documents", json::Value(std::move(indices))}});
}

bool is_grayscale(const Document& d) { return d.mode == ColorMode::Grayscale; }

std::expected<json::Value, EngineError> run_merge(Session& s, const MergeParams& p) {
  const auto bad = [](std::string text) { return std::unexpected(EngineError::invalid_params(kMergeId, text)); };
  const std::string mode_word = p.mode.value_or("rgb");
  ColorMode mode = ColorMode::Rgb;
  // The number of colour channels, and so the smallest number of sources; 3 serves both rgb and
  // lab.
  std::size_t z = 3;
  if (mode_word == "lab") {
    mode = ColorMode::Lab;
  } else if (mode_word == "cmyk") {
    mode = ColorMode::Cmyk;
    z = 4;
  } else if (mode_word != "rgb") {
    return bad("unknown mode `" + mode_word + "`");
  }
  // Positions in s.docs, in channel order: entry 0 fills colour channel 0, and entries from z
  // onwards become alpha channels.
  std::vector<std::size_t> used;
  // A "documents" that is no list names no documents: refused rather than read as left out.
  if (p.documents && !p.documents->is_null() && !p.documents->is_array()) return bad("bad document index");
  if (p.documents && p.documents->is_array()) {
    for (const json::Value& e : *p.documents->if_array()) {
      const json::Number* n = e.if_number();
      // A value that is no number, no integer or has no unsigned 64-bit form gets the same refusal
      // as an index past the last document.
      const auto i = n && n->is_integer() ? n->as_u64() : std::nullopt;
      if (!i || *i >= s.docs.size()) return bad("bad document index");
      used.push_back(static_cast<std::size_t>(*i));
    }
  } else {
    // The default choice is cut to z, so that no document the caller didn't name becomes an alpha
    // channel and is closed. With five matching documents and mode rgb, the first three are used;
    // an explicit list is never cut.
    used = mergeable(s);
    if (used.size() > z) used.resize(z);
  }
  // An empty list stops here, which makes used.front() below valid.
  if (used.size() < z)
    return bad(std::string(record::name_of(mode)) + " needs " + std::to_string(z) + " grayscale documents, got " +
               std::to_string(used.size()));
  // A repeated entry would make the closing loop act twice on one index.
  for (std::size_t a = 0; a < used.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (used[a] == used[b]) return bad("document " + std::to_string(used[a]) + " is listed more than once");
  const Document& first = *s.docs[used.front()].doc;
  for (std::size_t i : used) {
    const Document& d = *s.docs[i].doc;
    if (!is_grayscale(d) || d.width != first.width || d.height != first.height)
      return bad("\"" + d.name + "\" is not a grayscale document of the same size");
  }
  // All sources are tested before the first is closed; a refusal met during closing would leave
  // some of them already gone.
  for (std::size_t i : used)
    if (auto refused = unsaved_refusal(s.docs[i], p.discard_changes)) return std::unexpected(std::move(*refused));

  Planes planes;
  for (std::size_t i : used) {
    // The composite: the plain layer's own grey where it has one (exact), else rendered.
    const Layer* plain = plain_layer(*s.docs[i].doc);
    auto plane = plain ? gray_plane(s.docs[i].doc, plain->id, std::nullopt, ChannelRef{ChannelRef::Kind::Color, 0})
                       : gray_plane(s.docs[i].doc, std::nullopt, std::nullopt, ChannelRef{});
    if (!plane) return std::unexpected(std::move(plane.error()));
    planes.push_back(std::move(*plane));
  }
  // The first source decides depth and resolution, since the checks above compare only mode and
  // size.
  Document made = Document::create(p.name.value_or("Untitled"), first.width, first.height, mode, first.depth);
  made.resolution = first.resolution;
  const PixelFormat format = layer_pixel_format(made);
  Layer layer = Layer::raster("Background", format);
  layer.locks.transparency = true;
  layer.locks.position = true;
  const Rect canvas = image_cmds::canvas_rect(made);
  const std::size_t count = planes.front().size();
  // Each pixel takes z colour values and one opacity value, so 100 pixels in RGB need 100 * 4 =
  // 400 floats. The product is formed in 64 bits so that a narrower size_t can't overflow it.
  auto px = allocation::capacity(std::uint64_t{count} * (z + 1), "merging channels");
  if (!px) return std::unexpected(std::move(px.error()));
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < z; ++c) {
      const float v = planes[c][i];
      // NaN is caught first because std::clamp would hand it back unchanged.
      px->push_back(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
    }
    px->push_back(1.0f);
  }
  // This reference points into `layer`, so the writing has to be finished before the layer is
  // moved into the document.
  Surface& surface = layer.content.get<LayerContent::Raster>();
  if (auto written = surface.try_write_region(canvas, *px); !written)
    return std::unexpected(
        EngineError::failed("not enough memory for merging channels (" + written.error().message() + ")"));
  surface.prune();
  *px = {};
  made.layers.push_back(std::move(layer));
  // With six sources in cmyk mode, planes 4 and 5 become "Alpha 1" and "Alpha 2", since 4 - 4 + 1
  // = 1.
  for (std::size_t c = z; c < planes.size(); ++c) {
    auto ch_surface = plane_surface(planes[c], canvas, PixelFormat{ColorMode::Grayscale, made.depth, false});
    if (!ch_surface) return std::unexpected(std::move(ch_surface.error()));
    AlphaChannel ch;
    ch.name = "Alpha " + std::to_string(c - z + 1);
    ch.surface = std::move(*ch_surface);
    ch.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
    ch.opacity = 0.5f;
    ch.indicates = ColorIndicates::MaskedAreas;
    made.channels.push_back(std::move(ch));
  }
  std::vector<std::size_t> closing = used;
  // Closing from the highest index down leaves the lower ones valid: sources 0, 2 and 5 are closed
  // as 5, 2, 0.
  std::sort(closing.begin(), closing.end(), std::greater<>());
  for (std::size_t i : closing) {
    auto closed = s.close(i, p.discard_changes.value_or(false));
    if (!closed) return std::unexpected(std::move(closed.error()));
  }
  // Added after the closing, so the reported index already counts the sources as gone.
  const std::size_t index = s.add_document(std::move(made));
  return json::Value(json::Object{{"document", json::Value(index)}});
}

}  // namespace split_merge_impl

using namespace split_merge_impl;

std::vector<std::size_t> mergeable(const Session& s) {
  std::vector<std::size_t> out;
  const DocState* st = s.active_state();
  if (st == nullptr || !s.active) return out;
  const Document& a = *st->doc;
  // An active document that isn't grey is no candidate itself, yet its size still decides which
  // others match.
  if (is_grayscale(a)) out.push_back(*s.active);
  for (std::size_t i = 0; i < s.docs.size(); ++i) {
    const Document& d = *s.docs[i].doc;
    if (i != *s.active && is_grayscale(d) && d.width == a.width && d.height == a.height) out.push_back(i);
  }
  return out;
}

std::optional<std::string> can_split(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // Both kinds of channel count: a grey document alone has one and can't be split, while one alpha
  // channel brings it to two.
  if (color_channel_names(st->doc->mode).size() + st->doc->channels.size() > 1) return std::nullopt;
  return std::string("only one channel to split");
}

std::optional<std::string> can_merge(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  if (mergeable(s).size() > 1) return std::nullopt;
  return std::string("Merge Channels needs at least two open grayscale documents of the same size");
}

// A direct way in for raw parameters; it doesn't consult can_split, so run_split checks for an
// active document itself.
std::expected<json::Value, EngineError> split(Session& s, const json::Value& params) {
  auto p = commands::read_params<SplitParams>(params, kSplitId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run_split(s, *p);
}

std::expected<json::Value, EngineError> merge(Session& s, const json::Value& params) {
  auto p = commands::read_params<MergeParams>(params, kMergeId);
  if (!p) return std::unexpected(std::move(p.error()));
  return run_merge(s, *p);
}

// The summaries are the rows' own texts: "discardChanges" is left out of them on purpose,
// an answer the caller gives rather than a setting of the command.
CommandSpec split_spec() {
  return commands::with_summary(commands::command<SplitParams, run_split>(kSplitId, "Split Channels", {}, can_split),
                                R"({"closeOriginal":bool=true})");
}

CommandSpec merge_spec() {
  return commands::with_summary(
      commands::command<MergeParams, run_merge>(kMergeId, "Merge Channels…", {}, can_merge),
      R"({"mode":"rgb|cmyk|lab"="rgb","documents":[index,…]?=open grayscale docs of the active size,"name":str?})");
}

}  // namespace brevanto::channel_cmds
