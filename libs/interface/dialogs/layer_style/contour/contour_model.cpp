/*
 * Holds the contour editor's state and conversions, without any drawing. The state is the
 * "contourEditor" record in the dialog's fields: open writes the target with the value to return
 * to, editor_curve resolves it each time it is needed, and finish removes it. Edits go from a
 * contour to levels of 0 to 255, are changed there, and return through store, which lets the
 * engine's parser judge them before the fields change. Contour files are read here under strict
 * limits and turned into a parameter of the same form.
 */
#include "interface/dialogs/layer_style/contour/contour_model.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "compose/adjust/adjust_tone.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/kit/widgets/point_curve.hpp"

namespace brevanto::interface::layer_style::contour {

namespace {

namespace engine_style = ::brevanto::layer_style;

const json::Value* at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() ? &it->second : nullptr;
}

// Used for messages, so that they name the file without its directories.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string contour_name(const effects::Contour& c) { return c.custom() != nullptr ? c.custom()->name : "Linear"; }

}  // namespace

std::optional<Target> editor_target(const json::Object& fields) {
  const json::Value* e = at(fields, "contourEditor");
  const json::Object* o = e != nullptr ? e->if_object() : nullptr;
  if (o == nullptr) return std::nullopt;
  const json::Value* effect = at(*o, "effect");
  const json::Value* key = at(*o, "key");
  if (effect == nullptr || !effect->is_string() || key == nullptr || !key->is_string()) return std::nullopt;
  // A record whose effect instance no longer exists counts as no target, which is how the editor
  // notices that the instance was removed.
  if (entry(fields, *effect->if_string()) == nullptr) return std::nullopt;
  return Target{*effect->if_string(), *key->if_string()};
}

// Resolves in three steps: the instance's own parameter, then the default of its effect kind, then
// "Linear". The result is a copy, as the defaults are a local value.
json::Value current_param(const json::Object& fields, const Target& t) {
  const json::Value linear("Linear");
  const json::Object* inst = entry(fields, t.effect);
  if (inst == nullptr) return linear;
  if (const json::Value* p = at(*inst, "params"); p != nullptr && p->is_object())
    if (const json::Value* v = at(*p->if_object(), t.key)) return *v;
  const json::Value* kind = at(*inst, "kind");
  if (kind == nullptr || !kind->is_string()) return linear;
  const json::Value defaults = engine_style::effect_defaults(*kind->if_string());
  const json::Value* v = defaults.find(t.key);
  return v != nullptr ? *v : linear;
}

std::optional<std::pair<Target, effects::Contour>> editor_curve(const json::Object& fields) {
  auto t = editor_target(fields);
  if (!t) return std::nullopt;
  std::optional<effects::Contour> c = engine_style::contour_from_param(current_param(fields, *t));
  // A parameter the engine cannot read is shown as the default contour instead of closing the
  // editor.
  return std::pair<Target, effects::Contour>{*t, c ? std::move(*c) : effects::Contour{}};
}

std::vector<std::pair<float, float>> curve_samples(const Levels& levels) {
  std::vector<::brevanto::adjust::CurvePoint> points;
  for (const auto& [x, y] : levels.points) points.push_back(::brevanto::adjust::CurvePoint{x / 255.0f, y / 255.0f});
  const std::vector<bool> flags = levels.corners;
  // std::vector<bool> packs its bits and cannot be viewed as a span of bool, so the flags are
  // copied to a plain array for the call.
  const std::unique_ptr<bool[]> corners(new bool[flags.size() + 1]());
  for (std::size_t i = 0; i < flags.size(); ++i) corners[i] = flags[i];
  const std::vector<float> table =
      ::brevanto::adjust::contour_curve_lut(points, std::span<const bool>(corners.get(), flags.size()));
  auto entry = [&](std::size_t i) { return i < table.size() ? table[i] : 0.0f; };
  std::vector<std::pair<float, float>> out;
  out.reserve(257);
  // Samples the table at 256 even steps by nearest entry. With a table of 256 entries, i = 128
  // gives 0.5 * 255 = 127.5, rounded to entry 128, while i = 255 gives only entry 254.
  for (int i = 0; i < 256; ++i) {
    const float t = static_cast<float>(i) / 256.0f;
    const double index = std::round(static_cast<double>(std::min(t, 1.0f)) * static_cast<double>(table.empty() ? 0 : table.size() - 1));
    out.emplace_back(t, entry(static_cast<std::size_t>(index)));
  }
  // The loop stops short of 1, so this last sample carries the line to the right edge with the
  // table's final entry.
  out.emplace_back(1.0f, table.empty() ? 0.0f : table.back());
  return out;
}

Levels levels_of(const effects::Contour& c) {
  Levels l;
  if (const effects::Contour::Custom* k = c.custom()) {
    for (std::size_t i = 0; i < k->points.size(); ++i) {
      l.points.emplace_back(k->points[i].input * 255.0f, k->points[i].output * 255.0f);
      // Each point gets a flag, false where the contour has none, so both lists come out equally
      // long and callers can index them alike.
      l.corners.push_back(i < k->corners.size() && k->corners[i]);
    }
  } else {
    l.points = {{0.0f, 0.0f}, {255.0f, 255.0f}};
    l.corners = {false, false};
  }
  return l;
}

// Writes edited levels back as a contour parameter. An edited curve no longer matches a built-in
// one, so a built-in or empty name becomes "Custom", while the name of a user's own contour is
// kept.
void store(json::Object& fields, const Target& t, std::string_view name, const Levels& levels) {
  const bool builtin = name.empty() || engine_style::builtin_contour(name).has_value();
  json::Array points, corners;
  for (const auto& [x, y] : levels.points) {
    const float fx = x / 255.0f, fy = y / 255.0f;
    // Levels return to the range 0 to 1, so 127.5 is stored as 0.5. JSON has no number for
    // infinity or NaN, so such a coordinate goes in as null.
    points.push_back(json::Value(json::Array{std::isfinite(fx) ? engine_style::short_(fx) : json::Value(),
                                             std::isfinite(fy) ? engine_style::short_(fy) : json::Value()}));
  }
  for (bool c : levels.corners) corners.push_back(json::Value(c));
  const json::Value param(json::Object{{"name", json::Value(builtin ? std::string("Custom") : std::string(name))},
                                       {"points", json::Value(std::move(points))},
                                       {"corners", json::Value(std::move(corners))}});
  const std::optional<effects::Contour> c = engine_style::contour_from_param(param);
  // A curve the engine refuses leaves the fields untouched. An accepted one is written in the
  // engine's own form, not as built above.
  if (!c) return;
  set_param(fields, t.effect, t.key, engine_style::contour_param(*c));
}

bool move_point(json::Object& fields, std::size_t index, float input_percent, float output_percent) {
  auto curve = editor_curve(fields);
  if (!curve) return false;
  Levels l = levels_of(curve->second);
  if (index >= l.points.size()) return false;
  std::vector<point_curve::Point> pts;
  for (const auto& [x, y] : l.points) pts.push_back({x, y});
  // 50 percent becomes level 127.5. The shared curve code decides whether the point may go there;
  // if it refuses, nothing is stored.
  if (!point_curve::move_to(pts, index, {input_percent * 2.55f, output_percent * 2.55f})) return false;
  // Moving keeps the number and order of the points, which is what lets the corner flags stay as
  // they are.
  for (std::size_t i = 0; i < pts.size(); ++i) l.points[i] = {pts[i].x, pts[i].y};
  store(fields, curve->first, contour_name(curve->second), l);
  return true;
}

void open(json::Object& fields, std::string_view effect, std::string_view key) {
  const Target t{std::string(effect), std::string(key)};
  // The value before editing is kept in resolved form: for a parameter the instance lacks, it is
  // the default. Opening again replaces the record, and with it the value that Cancel returns to.
  fields.insert_or_assign("contourEditor", json::Value(json::Object{{"effect", json::Value(effect)},
                                                                    {"key", json::Value(key)},
                                                                    {"original", current_param(fields, t)}}));
}

void finish(json::Object& fields, bool ok) {
  // Edits are already in the fields, so OK has nothing to write and only Cancel puts the original
  // back. A target from editor_target proves the record is an object, so at and if_object hold
  // here. The record must be erased last, as the original lives in it.
  if (!ok)
    if (auto t = editor_target(fields))
      if (const json::Value* original = at(*fields.at("contourEditor").if_object(), "original"))
        set_param(fields, t->effect, t->key, *original);
  fields.erase("contourEditor");
}

std::expected<std::vector<std::uint8_t>, std::string> read_contour_file(const std::string& path) {
  const std::string name = base_name(path);
  // No link is followed and no read blocks (a FIFO or a device would hang the interface).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(name + ": " + std::strerror(errno));
  // Closes the descriptor on every return below, the failing ones included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The checks are made on the open descriptor, not the path, so they concern the very file that
  // is read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(name + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(name + ": not a regular file");
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxContourFile)
    return std::unexpected(name + ": larger than 16 MiB");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // One read may deliver less than asked or be interrupted by a signal, so it repeats until the
  // size found above is reached. Bytes added to the file after that check are not read.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(name + ": " + std::strerror(errno));
    if (n == 0) break;  // the file shrank: what is there
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::expected<json::Value, std::string> first_contour(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto read = engine_style::contours_from_shc(bytes);
  if (!read) return std::unexpected(std::string(name) + ": " + read.error().message());
  if (read->empty()) return std::unexpected(std::string(name) + ": no contours");
  // A file may hold several contours; the first is taken and the others are ignored.
  return std::move(read->front());
}

std::string save_name(const effects::Contour& c) { return proposed_shc_name(contour_name(c)); }

}  // namespace brevanto::interface::layer_style::contour
