/*
 * Keeps video layers as lists of frames and lets commands edit, load and render them. A video
 * layer's raster content is a working copy of the frame at the timeline's current index:
 * store_layers writes that picture back into the frame lists, and sync_layers copies the shown
 * frame out again. The frame-editing handlers go through edit_video, which stores, changes the
 * lists, fits the timeline and syncs, in that order. Handlers that read footage load it before
 * opening their edit, so a bad file is refused first. Rendering works on a copy of the document,
 * synced afresh for each output frame.
 */
#include "engine/commands/video/video_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

#include "algo/quantize/palette.hpp"
#include "algo/quantize/quantize.hpp"
#include "base/utf8.hpp"
#include "codecs/codec.hpp"
#include "codecs/format.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "format/store/input_file.hpp"
#include "io/export.hpp"
#include "io/tga/tga.hpp"

namespace brevanto::video_cmds {

using video::Timeline;
using video::VideoData;
using video::VideoSource;
using Result = std::expected<json::Value, EngineError>;

namespace {

// These ids are named both in a registry row and in a handler's refusals, so one constant keeps
// the two the same.
constexpr std::string_view kNewBlankId = "layer.videoLayers.newBlankVideoLayer";
constexpr std::string_view kNewFromFileId = "layer.videoLayers.newVideoLayerFromFile";
constexpr std::string_view kReplaceId = "layer.videoLayers.replaceFootage";
constexpr std::string_view kReloadId = "layer.videoLayers.reloadFrame";
constexpr std::string_view kToLayersId = "file.import.videoFramesToLayers";
constexpr std::string_view kRenderId = "file.export.renderVideo";

// The longest timeline a command makes frames for or renders: the timeline commands'
// own bound on a duration, so a stored document's huge duration cannot make a command
// allocate or loop without end.
constexpr std::uint64_t kMaxFrames = 1000000;

// Entries are lower case and carry no dot, because is_frame_extension lowers its argument and then
// compares whole strings.
constexpr std::array<std::string_view, 12> kFrameExtensions{"png", "jpg",  "tif",  "bmp",  "gif",  "tga",
                                                            "exr", "psd",  "jpeg", "tiff", "webp", "qvelt"};

// The same fields list is used to read the parameters in the handler and to build the row's
// schema, so a key added here reaches both.
struct PathKeys {
  commands::SettingKey path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "str",
                          .bare = true,
                          .note = "an image file or a folder of frames",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.path);
  }
};
// The default of 30 in the note is applied by new_from_file, not by the reader, so the two must be
// changed together.
struct FromFileKeys {
  commands::SettingKey path, fps;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "str",
                          .bare = true,
                          .note = "an image file or a folder of frames",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.path);
    v.opt(commands::Param{.key = "fps",
                          .shown = "number?",
                          .bare = true,
                          .note = "default 30",
                          .takes = record::json_type::number},
          self.fps);
  }
};
// Interpret Footage asks for the rate in its form, starting at 30.
struct InterpretKeys {
  commands::Setting<double> fps{30.0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "fps", .note = "the footage's own frame rate"}, self.fps);
  }
};
// The defaults told in the notes are applied in render_video: "png" when no format text is given,
// and the document's name when no name is given.
struct RenderKeys {
  commands::SettingKey dir, format, name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "dir",
                          .shown = "folder",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.dir);
    v.opt(commands::Param{.key = "format",
                          .shown = "png|jpg|gif|…?",
                          .bare = true,
                          .note = "default png",
                          .takes = record::json_type::string},
          self.format);
    v.opt(commands::Param{.key = "name",
                          .shown = "file name?",
                          .bare = true,
                          .note = "the files' base is taken from it; default the document's name",
                          .takes = record::json_type::string},
          self.name);
  }
};

// Gives null both for an absent key and for a value that is not a string. The pointer looks into
// the key's own value, so the key record must outlive its use.
const std::string* text_of(const commands::SettingKey& k) { return k ? k->if_string() : nullptr; }
// Empty for an absent key and for a value that is not a number, which lets callers pick their own
// default. The value narrows from double to float.
std::optional<float> number_of(const commands::SettingKey& k) {
  const json::Number* n = k ? k->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  return static_cast<float>(n->as_f64());
}

// Both tests are needed: a layer may carry video data while its content is of another kind, and
// then there is no raster picture to store from or sync to.
bool is_video_raster(const Layer& l) {
  return l.video.has_value() && l.content.kind() == LayerContent::Kind::Raster;
}

// Each layer of the tree, parents before children, through an explicit work list so a
// deeply nested document cannot exhaust the stack.
void walk(LayerList& layers, const std::function<void(Layer&)>& f) {
  // The list holds pointers to the child lists inside the layers, so the callback must not add,
  // remove or move layers while the walk runs.
  std::vector<LayerList*> todo{&layers};
  while (!todo.empty()) {
    LayerList* list = todo.back();
    todo.pop_back();
    for (Layer& l : *list) {
      f(l);
      if (auto* g = l.content.get_if<LayerContent::Group>()) todo.push_back(&g->children);
    }
  }
}

// The working frames are shown when altered video is on, and also when there are no original
// frames to show instead. A blank video layer therefore shows its frames whatever the flag says.
bool shows_frames(const VideoData& v) { return v.show_altered || !v.original_frames.has_value(); }
// Reading original_frames without a test is sound here, since shows_frames gives false only when
// that list exists. The result is a reference into v, not a copy.
const std::vector<Surface>& shown_list(const VideoData& v) { return shows_frames(v) ? v.frames : *v.original_frames; }
// Holds the last frame once the timeline runs past the list: index 7 over 5 frames gives 4.
// Callers must rule out an empty list first, because n - 1 would wrap round to the largest value.
std::size_t clamp_index(std::uint64_t index, std::size_t n) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(index, n - 1));
}

// Nothing when footage of `count` frames at w x h needing `need` bytes fits the memory
// limit; else its refusal.
std::expected<void, EngineError> footage_fits(std::size_t count, std::uint64_t w, std::uint64_t h, std::uint64_t need,
                                              std::uint32_t limit_mib) {
  return allocation::within_memory_limit("footage of " + std::to_string(count) + " frames at " + std::to_string(w) +
                                             " × " + std::to_string(h) + " pixels",
                                         need, limit_mib);
}

// The image size a file's header gives, when its codec has a header pass.
std::optional<std::pair<std::uint64_t, std::uint64_t>> header_size(std::span<const std::uint8_t> bytes) {
  // An unknown format, a codec without a header pass and a failed header read all give nothing.
  // That is no refusal: load_frames then decodes the file and checks the size it finds.
  const auto format = codecs::detect(bytes);
  if (!format) return std::nullopt;
  const codecs::Codec* codec = codecs::codec_for(*format);
  if (codec == nullptr || codec->info == nullptr) return std::nullopt;
  const auto info = codec->info(bytes, codecs::Limits{});
  if (!info) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{info->width, info->height};
}

// A product too large for 64 bits becomes the largest value, so a size check sees a huge need. A
// wrapped product could look small and pass the memory limit.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}
// The test is made by subtraction so that it cannot overflow itself; a sum past the top stays at
// the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The frame list a footage folder gives: its files with a frame extension, by name.
std::expected<std::vector<std::string>, EngineError> frame_paths(std::string_view path) {
  namespace fs = std::filesystem;
  const fs::path folder{std::string(path)};
  std::error_code ec;
  // Whatever is not a folder is returned as a single frame path, even a path that does not exist.
  // The caller's read of the file then reports the failure.
  if (!fs::is_directory(folder, ec)) return std::vector<std::string>{std::string(path)};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(EngineError::failed("read dir `" + std::string(path) + "`: " + ec.message()));
  std::vector<fs::path> kept;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Files with no extension or with one outside the list are passed over without a refusal, so
    // notes or other files may lie beside the frames.
    const std::optional<std::string> ext = file_cmds::extension(name);
    if (ext && is_frame_extension(*ext)) kept.push_back(it->path());
  }
  // Component by component in byte order: within one folder the byte order of the names.
  std::sort(kept.begin(), kept.end());
  // With this refusal a successful result holds at least one path, and load_frames therefore gives
  // at least one frame.
  if (kept.empty()) return std::unexpected(EngineError::failed("no images in `" + std::string(path) + "`"));
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const fs::path& p : kept) out.push_back(p.string());
  return out;
}

// The store, change, fit and show steps of the frame-editing commands, as one edit
// transaction under `label`.
Result edit_video(Session& s, std::string_view label, const std::function<void(VideoData&, std::uint64_t, PixelFormat)>& change) {
  // Takes the change as a callback that gets the active layer's video data, the current frame
  // index and the document's layer pixel format. The reply holds the frame count after the change.
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::size_t frames = 0;
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>& active) -> Result {
    const std::uint64_t c = current_index(d);
    // The picture on the layer may hold painting that its frame list does not have yet. It must be
    // stored before the change, because the sync at the end overwrites the layer's picture from
    // the list.
    store_layers(d.layers, c);
    if (!active) return std::unexpected(EngineError::no_active_document());
    Layer* layer = d.layer_mut(*active);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*active));
    // The rows' enable test asks for a video layer too; this check repeats it on the document
    // being edited, before the callback dereferences the video data.
    if (!layer->video.has_value())
      return std::unexpected(EngineError::invalid_params(label, "the active layer is not a video layer"));
    change(*layer->video, c, layer_pixel_format(d));
    frames = layer->video->frames.size();
    // The timeline is fitted to the new frame count before the sync, so that the sync works with
    // the timeline as the change leaves it.
    if (d.timeline) d.timeline->fit_to_frames(frames);
    // The index is read again rather than taken from c, since fitting the timeline comes in
    // between. The sync covers the whole tree, as other video layers follow the same index.
    sync_layers(d.layers, current_index(d));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"frames", json::Value(static_cast<std::uint64_t>(frames))}});
}

std::string base_of_path(std::string_view path) {
  std::string_view last = file_cmds::last_component(path);
  // For "clips/shot/" the last component is empty, so the trailing separator is dropped and the
  // next try gives "shot". The loop also ends when the path has been used up, as with "/".
  while (last.empty() && !path.empty()) {  // a folder given with a trailing separator
    path.remove_suffix(1);
    last = file_cmds::last_component(path);
  }
  const std::string_view base = file_cmds::stem(last);
  // A file name on disk need not be valid UTF-8, but the result becomes a layer name; such a name,
  // like an empty one, is replaced by "Video".
  if (base.empty() || !utf8::is_well_formed(base)) return "Video";
  return std::string(base);
}

// ---- Handlers ---------------------------------------------------------------------------

Result new_blank(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Checked before the edit opens, because the edit makes one surface for each frame of the
  // duration.
  if (st->doc->timeline && st->doc->timeline->duration > kMaxFrames)
    return std::unexpected(EngineError::invalid_params(
        kNewBlankId, "the timeline's duration of " + std::to_string(st->doc->timeline->duration) +
                         " frames is more than " + std::to_string(kMaxFrames)));
  LayerId made{};
  auto done = s.edit("New Blank Video Layer", [&](Document& d, std::optional<LayerId>& active) -> Result {
    // Stored first, since the sync below rewrites the pictures of the video layers already in the
    // tree.
    store_layers(d.layers, current_index(d));
    // A document without a timeline gets one of a single frame at 30 fps, with the current frame
    // at 0. The new layer then has one blank frame.
    if (!d.timeline) d.timeline = Timeline{30.0f, 1, 0, 0, 1};
    const PixelFormat format = layer_pixel_format(d);
    const std::uint64_t n = std::max<std::uint64_t>(d.timeline->duration, 1);
    VideoData v;
    v.frames.assign(static_cast<std::size_t>(n), Surface(format));
    // No original_frames are set, so restoring a frame of this layer gives a blank one.
    v.source = VideoSource{VideoSource::Blank{}};
    v.fps = d.timeline->fps;
    v.show_altered = true;
    Layer layer = Layer::raster(d.next_layer_name("Video Layer"), format);
    layer.video = std::move(v);
    made = d.insert_above(active, std::move(layer));
    // Runs after the insertion so that the new layer's picture is set from its own frame list as
    // well.
    sync_layers(d.layers, current_index(d));
    active = made;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layer", json::Value(made.value)}});
}

Result insert_blank_frame(Session& s, const json::Value&) {
  return edit_video(s, "Insert Blank Frame", [](VideoData& v, std::uint64_t c, PixelFormat format) {
    // The blank frame goes right after the current one, or at the end when the index is past the
    // list. With 10 frames, index 4 inserts at 5 and index 20 inserts at 10.
    const std::size_t p = static_cast<std::size_t>(std::min<std::uint64_t>(v.frames.size(), saturating_add(c, 1)));
    v.frames.insert(v.frames.begin() + static_cast<std::ptrdiff_t>(p), Surface(format));
    // The original list gets a blank at the same place, so that index i still means the same frame
    // in both lists. A shorter original list gets it at its end.
    if (v.original_frames) {
      std::vector<Surface>& o = *v.original_frames;
      o.insert(o.begin() + static_cast<std::ptrdiff_t>(std::min(o.size(), p)), Surface(format));
    }
  });
}

Result duplicate_frame(Session& s, const json::Value&) {
  return edit_video(s, "Duplicate Frame", [](VideoData& v, std::uint64_t c, PixelFormat) {
    if (c >= v.frames.size()) return;
    const auto i = static_cast<std::size_t>(c);
    // Copied out before the insertion, which may move the vector's storage.
    const Surface copy = v.frames[i];
    v.frames.insert(v.frames.begin() + static_cast<std::ptrdiff_t>(i + 1), copy);
    if (v.original_frames) {
      std::vector<Surface>& o = *v.original_frames;
      // The copy's original is the original of the frame it came from, so restoring the copy
      // brings back the same footage. Where the original list is too short, a blank surface stands
      // in.
      Surface orig = i < o.size() ? o[i] : Surface(copy.format);
      o.insert(o.begin() + static_cast<std::ptrdiff_t>(std::min(o.size(), i + 1)), std::move(orig));
    }
  });
}

Result delete_frame(Session& s, const json::Value&) {
  return edit_video(s, "Delete Frame", [](VideoData& v, std::uint64_t c, PixelFormat) {
    // The last remaining frame is kept, and an index past the list deletes nothing. The command
    // still succeeds then and replies with the unchanged frame count.
    if (v.frames.size() <= 1 || c >= v.frames.size()) return;
    const auto i = static_cast<std::ptrdiff_t>(c);
    v.frames.erase(v.frames.begin() + i);
    // The original frame goes too, when there is one at that index; otherwise later frames would
    // be restored from the wrong picture.
    if (v.original_frames && c < v.original_frames->size()) v.original_frames->erase(v.original_frames->begin() + i);
  });
}

Result restore_frame(Session& s, const json::Value&) {
  return edit_video(s, "Restore Frame", [](VideoData& v, std::uint64_t c, PixelFormat format) {
    // Unlike the sync, which holds the last frame, an index past the list restores nothing.
    if (c >= v.frames.size()) return;
    const auto i = static_cast<std::size_t>(c);
    // Frames without an original, as in a blank video layer, are restored to an empty surface.
    v.frames[i] = v.original_frames && i < v.original_frames->size() ? (*v.original_frames)[i] : Surface(format);
  });
}

Result restore_all_frames(Session& s, const json::Value&) {
  return edit_video(s, "Restore All Frames", [](VideoData& v, std::uint64_t, PixelFormat format) {
    // Runs over the working frames, whose count stays as it is; those beyond the end of the
    // original list become blank.
    for (std::size_t i = 0; i < v.frames.size(); ++i)
      v.frames[i] = v.original_frames && i < v.original_frames->size() ? (*v.original_frames)[i] : Surface(format);
  });
}

Result show_altered(Session& s, const json::Value&) {
  // By the time the flag flips, edit_video has stored the layer's picture under the old setting;
  // its sync then shows the other list. While the originals are shown, store_layers writes nothing
  // back.
  return edit_video(s, "Show Altered Video", [](VideoData& v, std::uint64_t, PixelFormat) { v.show_altered = !v.show_altered; });
}

Result interpret_footage(Session& s, const json::Value& params) {
  const InterpretKeys k = commands::read_keys<InterpretKeys>(params);
  // A given rate that is no number is refused with the record reader's text, not read as
  // no change.
  if (k.fps)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, "fps", *k.fps))
      return std::unexpected(EngineError::invalid_params("layer.videoLayers.interpretFootage", *why));
  const std::optional<float> fps = number_of(k.fps);
  // With no rate given the layer's rate stays as it was. The frames themselves are not resampled.
  return edit_video(s, "Interpret Footage", [fps](VideoData& v, std::uint64_t, PixelFormat) {
    if (fps) v.fps = *fps;
  });
}

Result rasterize_row(Session& s, const json::Value&) { return rasterize(s); }

Result new_from_file(Session& s, const json::Value& params) {
  const FromFileKeys k = commands::read_keys<FromFileKeys>(params);
  const std::string* path = text_of(k.path);
  if (path == nullptr) return std::unexpected(EngineError::invalid_params(kNewFromFileId, "need `path`"));
  const float fps = number_of(k.fps).value_or(30.0f);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Loaded outside the edit, so unreadable or oversized footage is refused while the document is
  // still untouched.
  auto frames = load_frames(s, *path, layer_pixel_format(*st->doc));
  if (!frames) return std::unexpected(std::move(frames.error()));
  // Counted now, because the frame list is moved into the layer below.
  const std::uint64_t n = frames->size();
  LayerId made{};
  auto done = s.edit("New Video Layer from File", [&](Document& d, std::optional<LayerId>& active) -> Result {
    store_layers(d.layers, current_index(d));
    if (d.timeline) {
      // The timeline grows to hold the footage but does not shrink: 20 frames with footage of 50
      // become 50, and 80 stay 80.
      d.timeline->duration = std::max(d.timeline->duration, n);
      d.timeline->normalize();
    } else {
      const std::uint64_t len = std::max<std::uint64_t>(n, 1);
      // A new timeline takes the footage's rate only if it is finite and above zero; 0, a negative
      // rate or an infinite one gives 30.
      d.timeline = Timeline{std::isfinite(fps) && fps > 0.0f ? fps : 30.0f, len, 0, 0, len};
    }
    VideoData v;
    // The originals must be copied before the next line moves the list away. From here the two
    // lists are separate, so painting changes the working frames and leaves the originals for a
    // restore.
    v.original_frames = *frames;
    v.frames = std::move(*frames);
    v.source = VideoSource{VideoSource::File{*path}};
    v.fps = fps;
    v.show_altered = true;
    Layer layer = Layer::raster(d.next_layer_name(base_of_path(*path)), layer_pixel_format(d));
    layer.video = std::move(v);
    made = d.insert_above(active, std::move(layer));
    sync_layers(d.layers, current_index(d));
    active = made;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layer", json::Value(made.value)}, {"frames", json::Value(n)}});
}

Result replace_footage(Session& s, const json::Value& params) {
  const PathKeys k = commands::read_keys<PathKeys>(params);
  const std::string* path = text_of(k.path);
  if (path == nullptr) return std::unexpected(EngineError::invalid_params(kReplaceId, "need `path`"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto frames = load_frames(s, *path, layer_pixel_format(*st->doc));
  if (!frames) return std::unexpected(std::move(frames.error()));
  const std::string source = *path;
  // Both lists are replaced, so changes painted on the old frames are dropped, while the layer's
  // rate and its altered-video setting stay. The loaded list is moved out, so this callback can
  // serve one run.
  return edit_video(s, "Replace Footage", [&](VideoData& v, std::uint64_t, PixelFormat) {
    v.original_frames = *frames;
    v.frames = std::move(*frames);
    v.source = VideoSource{VideoSource::File{source}};
  });
}

Result reload_frame(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::no_active_document());
  const Layer* layer = st->doc->layer(*st->active_layer);
  if (layer == nullptr || !layer->video.has_value())
    return std::unexpected(EngineError::invalid_params(kReloadId, "not a video layer"));
  // Blank video layers have another kind of source and are refused just below, as there is no path
  // to read from.
  const auto* file = std::get_if<VideoSource::File>(&layer->video->source.source);
  if (file == nullptr) return std::unexpected(EngineError::invalid_params(kReloadId, "this layer has no file source to reload"));
  // Held as its own string because the source it comes from lives inside the document that the
  // edit changes.
  const std::string path = file->path;
  auto frames = load_frames(s, path, layer_pixel_format(*st->doc));
  if (!frames) return std::unexpected(std::move(frames.error()));
  // The whole source is read again and both lists are replaced, not just the current frame, so
  // painted changes to other frames go as well.
  return edit_video(s, "Reload Frame", [&](VideoData& v, std::uint64_t, PixelFormat) {
    v.original_frames = *frames;
    v.frames = std::move(*frames);
  });
}

Result frames_to_layers(Session& s, const json::Value& params) {
  const PathKeys k = commands::read_keys<PathKeys>(params);
  const std::string* path = text_of(k.path);
  if (path == nullptr) return std::unexpected(EngineError::invalid_params(kToLayersId, "need `path`"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto frames = load_frames(s, *path, layer_pixel_format(*st->doc));
  if (!frames) return std::unexpected(std::move(frames.error()));
  const std::uint64_t n = frames->size();
  auto done = s.edit("Video Frames to Layers", [&](Document& d, std::optional<LayerId>& active) -> Result {
    // Each new layer goes above the one before: Frame 1 ends up lowest and the last frame on top,
    // where it becomes the active layer. With no active layer the first insertion gets no anchor.
    std::optional<LayerId> below = active;
    for (std::size_t i = 0; i < frames->size(); ++i) {
      const std::string name = "Frame " + std::to_string(i + 1);
      // The surfaces are moved out one by one; the vector keeps its length, so the loop bound
      // holds. These are plain raster layers, without video data, and the timeline is not touched.
      below = d.insert_above(below, Layer::create(name, LayerContent(std::move((*frames)[i]))));
    }
    active = below;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layers", json::Value(n)}});
}

// Accepts a name that stays inside the chosen folder: no separator of either kind, no "." or "..",
// not empty. The search set is given its length of 3, since a plain literal would end at the NUL
// and leave it out.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result render_video(Session& s, const json::Value& params) {
  const RenderKeys k = commands::read_keys<RenderKeys>(params);
  const std::string* dir = text_of(k.dir);
  if (dir == nullptr) return std::unexpected(EngineError::invalid_params(kRenderId, "need `dir`"));
  const std::string format = text_of(k.format) != nullptr ? *text_of(k.format) : std::string("png");
  // A session that confines exports keeps the folder inside its roots, before anything is
  // made on disk.
  if (!file_cmds::export_allowed(s, *dir + "/x"))
    return std::unexpected(EngineError::failed("Render Video may not write into " + *dir));
  std::error_code ec;
  std::filesystem::create_directories(std::string(*dir), ec);
  if (ec) return std::unexpected(EngineError::failed("mkdir `" + *dir + "`: " + ec.message()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The painted picture of the current frame is stored into this copy, so the render shows it
  // without changing the open document or its history.
  Document stored = *st->doc;
  store_layers(stored.layers, current_index(stored));
  // No timeline, or one of zero length, renders as a single frame.
  const std::uint64_t count = stored.timeline ? std::max<std::uint64_t>(stored.timeline->duration, 1) : 1;
  if (count > kMaxFrames)
    return std::unexpected(EngineError::invalid_params(kRenderId, "the timeline's duration of " + std::to_string(count) +
                                                                      " frames is more than " + std::to_string(kMaxFrames)));
  // The files are named after the chosen name when one is given (a save dialog's), else
  // after the document.
  const std::string base = render_base(text_of(k.name) != nullptr ? *text_of(k.name) : stored.name);
  const PixelFormat pixel_format = layer_pixel_format(stored);
  // Starts from the stored copy for each frame, so nothing carries over from one frame to the
  // next. Setting the timeline's current frame and syncing the layers go together, so both tell
  // the same index.
  const auto frame_doc = [&](std::uint64_t j) {
    Document copy = stored;
    if (copy.timeline) copy.timeline->current = j;
    sync_layers(copy.layers, j);
    return copy;
  };
  // Lowered for the GIF test alone; for still images the format text is used as given, in the
  // file's extension and for the exporter.
  std::string lower = format;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "gif") {
    const std::string file = base + ".gif";
    if (!plain_file_name(file)) return std::unexpected(EngineError::invalid_params(kRenderId, kNameNotAPath));
    const std::uint16_t delay = gif_delay(stored.timeline ? std::optional<float>(stored.timeline->fps) : std::nullopt);
    // Widened to 64 bits for the size sums. At one byte per pixel, 100 frames of 1920 × 1080 need
    // 207,360,000 bytes.
    const std::uint64_t w = stored.width, h = stored.height;
    // Every frame's indices stay in memory until the file is encoded.
    const std::uint64_t need = saturating_mul(saturating_mul(w, h), count);
    if (auto fits = allocation::within_memory_limit("an animated GIF of " + std::to_string(count) + " frames at " +
                                                        std::to_string(w) + " × " + std::to_string(h) + " pixels",
                                                    need, s.pref_memory_usage_mb());
        !fits)
      return std::unexpected(std::move(fits.error()));
    // A size the GIF format cannot hold is refused with the encoder's own words, before
    // any frame is rendered.
    if (w == 0 || h == 0 || w > 65535 || h > 65535) {
      // Called without frames to get the encoder's message; the sizes are capped first, so that a
      // large one is not cut to a small, valid-looking number by the cast.
      auto refused = codecs::web::encode_gif_animated(static_cast<std::uint32_t>(std::min<std::uint64_t>(w, UINT32_MAX)),
                                                      static_cast<std::uint32_t>(std::min<std::uint64_t>(h, UINT32_MAX)),
                                                      {}, true);
      if (!refused) return std::unexpected(EngineError::failed(refused.error().message()));
    }
    std::vector<codecs::web::GifFrame> gif;
    const Rect all{0, 0, static_cast<std::int32_t>(std::min<std::uint64_t>(w, INT32_MAX)),
                   static_cast<std::int32_t>(std::min<std::uint64_t>(h, INT32_MAX))};
    // A frame's palette and indices follow from its pixels alone, so a frame whose pixels
    // are byte for byte the frame before's (a held picture, a run of blank frames over the
    // same layers) takes that frame's encoding instead of quantising the same pixels again.
    std::vector<std::array<float, 4>> px, before;
    for (std::uint64_t j = 0; j < count; ++j) {
      auto flat = flatten_to_surface(std::make_shared<const Document>(frame_doc(j)), pixel_format, std::nullopt);
      if (!flat) return std::unexpected(EngineError::failed(flat.error().message()));
      // Sized and cleared for each frame, because after the swap below this buffer holds an older
      // frame or nothing.
      px.assign(static_cast<std::size_t>(w * h), {});
      flat->read_rgba_into(all, px);
      // The bytes are compared, so a 0.0 against a -0.0 counts as a difference; that costs a
      // second encoding but gives no wrong picture.
      if (!gif.empty() && before.size() == px.size() &&
          std::memcmp(before.data(), px.data(), px.size() * sizeof(px.front())) == 0) {
        // The whole entry is repeated, so the frame count and the timing stay right. The earlier
        // pixels remain in `before`, ready for the next comparison.
        gif.push_back(gif.back());
        continue;
      }
      auto frame = gif_frame(std::span<const float>(px.front().data(), px.size() * 4), static_cast<std::size_t>(w), delay);
      if (!frame) return std::unexpected(std::move(frame.error()));
      gif.push_back(std::move(*frame));
      // Keeps this frame's pixels for the next comparison and reuses the other buffer's storage
      // instead of copying.
      px.swap(before);
    }
    auto bytes = codecs::web::encode_gif_animated(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), gif, true);
    if (!bytes) return std::unexpected(EngineError::failed(bytes.error().message()));
    const std::string out = *dir + "/" + file;
    if (auto written = file_cmds::write_export(s, "Render Video", out, *bytes); !written)
      return std::unexpected(std::move(written.error()));
    return json::Value(json::Object{{"frames", json::Value(count)}, {"file", json::Value(out)}});
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    // Pads to four digits so that the files sort in frame order: 7 gives "0007", while 12345 stays
    // as it is. Numbering starts at 0.
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    const std::string file = base + "_" + number + "." + format;
    if (!plain_file_name(file)) return std::unexpected(EngineError::invalid_params(kRenderId, kNameNotAPath));
    // Each image is encoded and written before the next is rendered, so one encoded frame is held
    // at a time. When a later frame fails, the files already written stay in the folder.
    auto encoded = io::export_(frame_doc(i), format, io::ExportOptions{});
    if (!encoded)
      return std::unexpected(EngineError::failed("render frame " + std::to_string(i) + ": " + encoded.error().message()));
    if (auto written = file_cmds::write_export(s, "Render Video", *dir + "/" + file, encoded->bytes); !written)
      return std::unexpected(std::move(written.error()));
  }
  return json::Value(json::Object{{"frames", json::Value(count)}, {"dir", json::Value(*dir)}});
}

// Builds a registry row whose schema comes from Keys; the handler given as run must read its
// parameters with that same type.
template <class Keys>
CommandSpec video_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu, EnableFn enabled,
                      RunFn run, Traits traits = 0) {
  return commands::with_summary(
      commands::with_schema<Keys>(CommandSpec{id, label, menu, {}, enabled, run, std::nullopt, true, nullptr, traits}),
      "{} → {}");
}

}  // namespace

bool is_frame_extension(std::string_view extension) {
  // Letters are lowered by hand for A to Z alone, so the result does not depend on the locale:
  // "PNG" and "png" both match, and other bytes stay as they are.
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kFrameExtensions.begin(), kFrameExtensions.end(), lower) != kFrameExtensions.end();
}

// Serves as an enable test: the returned text is the reason for refusing, and an empty result
// means the command may run. An active id that finds no layer is treated like a layer without
// video.
std::optional<std::string> active_video(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr || !l->video.has_value()) return std::string("select a video layer");
  return std::nullopt;
}

// Without a timeline the video layers stand at frame 0.
std::uint64_t current_index(const Document& doc) { return doc.timeline ? doc.timeline->current : 0; }

void store_layers(LayerList& layers, std::uint64_t index) {
  walk(layers, [index](Layer& l) {
    if (!is_video_raster(l)) return;
    const VideoData& v = *std::as_const(l).video;
    // While the originals are shown the layer's picture is a copy of an original, and storing it
    // would overwrite the altered frame. An empty list is left out because clamp_index needs at
    // least one frame.
    if (!shows_frames(v) || v.frames.empty()) return;
    const Surface* own = std::as_const(l).surface();
    if (own == nullptr) return;
    // Clamped just as in sync_layers, so a picture held past the end goes back to the frame it
    // came from: index 12 over 5 frames writes frame 4.
    const std::size_t i = clamp_index(index, v.frames.size());
    l.video->frames[i] = *own;
  });
}

void sync_layers(LayerList& layers, std::uint64_t index) {
  walk(layers, [index](Layer& l) {
    if (!is_video_raster(l)) return;
    const std::vector<Surface>& list = shown_list(*std::as_const(l).video);
    // With no frames to show, the layer keeps the picture it has.
    if (list.empty()) return;
    if (Surface* own = l.content.get_if<LayerContent::Raster>()) *own = list[clamp_index(index, list.size())];
  });
}

std::expected<std::vector<Surface>, EngineError> load_frames(const Session& s, std::string_view path, PixelFormat format) {
  auto paths = frame_paths(path);
  if (!paths) return std::unexpected(std::move(paths.error()));
  const std::uint32_t limit_mib = s.pref_memory_usage_mb();
  const std::uint64_t bpp = format.bytes_per_pixel();
  const std::size_t n = paths->size();
  std::vector<Surface> frames;
  // Bytes counted for the frames already loaded; each check adds it to the estimate for this frame
  // and the rest.
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& file = (*paths)[i];
    auto bytes = file_cmds::read_input_file(s.read_roots, file);
    if (!bytes) return std::unexpected(EngineError::failed("read `" + file + "`: " + bytes.error()));
    // Each frame is held at the size of its image; the frames still to come are counted
    // at the size of this one, so a sequence beyond the limit is refused at its first
    // header, before anything is decoded.
    const auto check = [&](std::uint64_t w, std::uint64_t h) -> std::optional<EngineError> {
      const std::uint64_t one = saturating_mul(saturating_mul(w, h), bpp);
      // Say 10 frames of 100 × 100 at 4 bytes, 40,000 each. The first check asks for 400,000; at
      // the fourth, with 120,000 held, it asks for 120,000 plus 7 times 40,000, again 400,000.
      const std::uint64_t need = saturating_add(held, saturating_mul(one, n - i));
      if (auto fits = footage_fits(n, w, h, need, limit_mib); !fits) return std::move(fits.error());
      return std::nullopt;
    };
    if (const auto size = header_size(*bytes))
      if (auto refused = check(size->first, size->second)) return std::unexpected(std::move(*refused));
    // The file was read by its raw name, but the importer gets the name as valid UTF-8, with bad
    // bytes replaced.
    auto doc = file_cmds::import(utf8::decode_lossy(file), *bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    // The file's bytes are no longer needed once the document is made, so they are freed before
    // flattening takes more memory.
    bytes->clear();
    bytes->shrink_to_fit();
    // Checked again on the decoded size, which covers files whose header gave no size and those
    // whose header says something else.
    if (auto refused = check(doc->width, doc->height)) return std::unexpected(std::move(*refused));
    // Must come before flattening, which leaves a single surface and uses up the document.
    if (file_cmds::extension(file) == std::optional<std::string>("tga")) io::tga_alpha_channel_to_transparency(*doc);
    auto flat = flatten_to_surface(std::make_shared<const Document>(std::move(*doc)), format, std::nullopt);
    if (!flat) return std::unexpected(EngineError::failed(flat.error().message()));
    // The count uses the flattened surface's content bounds, which may be smaller than the image
    // size used for the estimate.
    const Rect b = flat->content_bounds();
    held = saturating_add(held, saturating_mul(saturating_mul(static_cast<std::uint64_t>(b.width()), b.height()), bpp));
    frames.push_back(std::move(*flat));
  }
  return frames;
}

std::expected<codecs::web::GifFrame, EngineError> gif_frame(std::span<const float> rgba, std::size_t width,
                                                            std::uint16_t delay) {
  // Width is tested first, because the last test divides by it.
  if (width == 0 || rgba.size() % 4 != 0 || (rgba.size() / 4) % width != 0)
    return std::unexpected(EngineError::failed("a GIF frame needs whole rows of RGBA pixels"));
  const std::size_t count = rgba.size() / 4;
  bool opaque = true;
  // Alpha of 0.5 is the dividing line, here and in the palette pass below: 0.5 counts as opaque
  // and 0.49 as transparent. The loop stops at the first transparent pixel.
  for (std::size_t i = 0; i < count && opaque; ++i) opaque = rgba[i * 4 + 3] >= 0.5f;
  std::vector<float> colours;
  colours.reserve(rgba.size());
  // The first pass gathers the opaque pixels' colours, so hidden colours take no palette entries.
  // The second runs only if that found none, as in a fully transparent frame, and takes every
  // pixel so that the palette still has colours to build from.
  for (int pass = 0; pass < 2 && colours.empty(); ++pass)
    for (std::size_t i = 0; i < count; ++i)
      if (pass == 1 || rgba[i * 4 + 3] >= 0.5f) colours.insert(colours.end(), {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], 1.0f});
  // A frame with transparency asks for 255 colours, which leaves one of the 256 places for the
  // transparent entry.
  auto palette = quantize::build_palette(colours, quantize::PaletteKind::Adaptive, opaque ? 256 : 255, quantize::ForcedColors::None);
  if (!palette) return std::unexpected(EngineError::failed(palette.error()));
  std::optional<std::uint8_t> transparent;
  if (!opaque && palette->size() > 255) palette->resize(255);
  // The transparent index is the place just after the colours: 12 colours give index 12 and a
  // table of 13. The limit of 255 colours keeps this index within a byte.
  if (!opaque) transparent = static_cast<std::uint8_t>(palette->size());
  std::vector<float> pixels(rgba.begin(), rgba.end());
  // Mapped over the colour entries alone, so no opaque pixel lands on the transparent one.
  auto indices = quantize::quantize(pixels, width, *palette, quantize::DitherKind::None, transparent, 1.0f);
  if (!indices) return std::unexpected(EngineError::failed(indices.error()));
  // Added after the mapping, at the index promised above. Its colour repeats the first entry, or
  // is black when there is none, and serves to fill the place.
  if (transparent) palette->push_back(palette->empty() ? quantize::Rgb8{0, 0, 0} : palette->front());
  codecs::web::GifFrame out;
  out.indices = std::move(*indices);
  out.palette.reserve(palette->size() * 3);
  for (const quantize::Rgb8& c : *palette) out.palette.insert(out.palette.end(), c.begin(), c.end());
  out.transparent = transparent;
  out.delay = delay;
  return out;
}

std::uint16_t gif_delay(std::optional<float> timeline_fps) {
  double fps = 30.0;
  // Rates below 1, and a rate that is not a number, count as 1 fps, so the division below cannot
  // be by zero.
  if (timeline_fps) fps = std::isnan(*timeline_fps) ? 1.0 : std::max(static_cast<double>(*timeline_fps), 1.0);
  // GIF delays are whole hundredths of a second: 30 fps gives 3.33, rounded to 3, and 12 fps gives
  // 8. At 1000 fps the 0.1 rounds to 0 and is raised to 1.
  const double d = std::round(100.0 / fps);
  return static_cast<std::uint16_t>(std::clamp(d, 1.0, 65535.0));
}

std::string render_base(std::string_view document_name) {
  // Cuts at the last dot: "clip.v2.psd" gives "clip.v2", and a name without a dot stays whole. A
  // name such as ".psd" gives an empty base.
  const std::size_t dot = document_name.rfind('.');
  return std::string(dot == std::string_view::npos ? document_name : document_name.substr(0, dot));
}

std::expected<json::Value, EngineError> rasterize(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::no_active_document());
  auto done = s.edit("Rasterize Video", [&](Document& d, std::optional<LayerId>& active) -> Result {
    if (!active) return std::unexpected(EngineError::no_active_document());
    Layer* layer = d.layer_mut(*active);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*active));
    // Dropping the video data leaves the raster content, so the picture now on the layer stays as
    // an ordinary raster layer. Nothing has to be stored first, since the frame lists go with the
    // data.
    layer->video.reset();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"rasterized", json::Value(true)}});
}

std::vector<CommandSpec> specs() {
  // The rows take the menu paths as spans, so the arrays are static to stay valid after this
  // function returns.
  static constexpr std::array<std::string_view, 2> kVideoMenu{"Layer", "Video Layers"};
  static constexpr std::array<std::string_view, 2> kRasterizeMenu{"Layer", "Rasterize"};
  static constexpr std::array<std::string_view, 2> kImportMenu{"File", "Import"};
  static constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};
  using commands::NoParams;
  const EnableFn doc = stamp_cmds::has_doc;
  return {
      video_row<NoParams>(kNewBlankId, "New Blank Video Layer", kVideoMenu, doc, new_blank),
      video_row<NoParams>("layer.videoLayers.insertBlankFrame", "Insert Blank Frame", kVideoMenu, active_video, insert_blank_frame),
      video_row<NoParams>("layer.videoLayers.duplicateFrame", "Duplicate Frame", kVideoMenu, active_video, duplicate_frame),
      video_row<NoParams>("layer.videoLayers.deleteFrame", "Delete Frame", kVideoMenu, active_video, delete_frame),
      video_row<NoParams>("layer.videoLayers.restoreFrame", "Restore Frame", kVideoMenu, active_video, restore_frame),
      video_row<NoParams>("layer.videoLayers.restoreAllFrames", "Restore All Frames", kVideoMenu, active_video, restore_all_frames),
      video_row<NoParams>("layer.videoLayers.showAlteredVideo", "Show Altered Video", kVideoMenu, active_video, show_altered),
      video_row<NoParams>("layer.videoLayers.rasterize", "Rasterize", kVideoMenu, active_video, rasterize_row),
      video_row<NoParams>("layer.rasterize.video", "Video", kRasterizeMenu, active_video, rasterize_row),
      video_row<FromFileKeys>(kNewFromFileId, "New Video Layer from File…", kVideoMenu, doc, new_from_file),
      video_row<PathKeys>(kReplaceId, "Replace Footage…", kVideoMenu, active_video, replace_footage),
      video_row<InterpretKeys>("layer.videoLayers.interpretFootage", "Interpret Footage…", kVideoMenu, active_video, interpret_footage,
                               kAsksInForm),
      video_row<NoParams>(kReloadId, "Reload Frame", kVideoMenu, active_video, reload_frame),
      video_row<PathKeys>(kToLayersId, "Video Frames to Layers…", kImportMenu, doc, frames_to_layers),
      video_row<RenderKeys>(kRenderId, "Render Video…", kExportMenu, doc, render_video),
  };
}

}  // namespace brevanto::video_cmds
