/*
 * Gathers the active document and the files its smart objects link to into one folder, and turns
 * the document's paths into EPS text. Packaging makes two passes over a private copy: the first
 * copies linked files into "Links" and notes which layers use them, the second points those layers
 * at the copies inside a scratch session, and the result is saved beside "Links". The notes hold
 * layer ids, not pointers, because the copy moves into the scratch session between the passes. The
 * path export builds and counts its text first, so a selector that yields nothing is refused
 * before a file is written.
 */
#include "engine/commands/print/package.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/print/print_records.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/session.hpp"

namespace brevanto::print_cmds {

namespace {

constexpr std::string_view kPackageId = "file.package";
constexpr std::string_view kPathsId = "file.export.pathsToVectorFile";

// The last component of a path split at "/" or "\".
std::string package_file_name(std::string_view path) {
  // Without a separator the whole text is the name; "C:\art\a.png" gives "a.png" whatever the
  // platform.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string package_last_component(std::string_view path) { return package_file_name(path); }

json::Value package_strings(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

std::string ai_num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

}  // namespace

std::expected<json::Value, EngineError> package(Session& s, const json::Value& params) {
  const PackageKeys k = commands::read_keys<PackageKeys>(params);
  const std::string* dir = k.dir ? k.dir->if_string() : nullptr;
  if (dir == nullptr || dir->empty())
    return std::unexpected(EngineError::invalid_params(kPackageId, R"(missing "dir" (where to create the package folder))"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  Document copy = *st->doc;
  // A document with a file takes the package's name from that file, one without from its own name.
  const std::string base(file_cmds::stem(st->path ? std::string_view(*st->path) : std::string_view(copy.name)));
  auto given = file_cmds::format_param(k.format ? std::optional<json::Value>(*k.format) : std::nullopt, "qvelt", kPackageId);
  if (!given) return std::unexpected(std::move(given.error()));
  const std::string format = std::move(*given);
  if (format != "qvelt" && format != "psd" && format != "psb")
    return std::unexpected(EngineError::invalid_params(kPackageId, "unknown package format `" + format + "` (qvelt|psd|psb)"));
  const std::string name = file_cmds::sanitize(base);
  const std::string folder = file_cmds::join(*dir, name);
  const std::string links = file_cmds::join(folder, "Links");
  // Asked about a made-up file inside the folder, before the first link is read or written. The
  // write_file and save_doc calls below are not given the session, so its export rule has to be
  // applied here.
  if (!file_cmds::export_allowed(s, folder + "/x"))
    return std::unexpected(EngineError::failed("Package may not write into " + folder));

  std::vector<std::pair<std::string, std::string>> copied;  // (source, destination)
  std::vector<std::pair<LayerId, std::string>> relink;      // (layer, destination)
  std::vector<std::string> missing;
  for (const Document::WalkEntry& e : copy.walk()) {
    const auto* smart = e.layer->content.get_if<LayerContent::Smart>();
    if (smart == nullptr) continue;
    const auto* linked = std::get_if<SmartSource::Linked>(&smart->source.value);
    if (linked == nullptr) continue;
    const std::string& source = linked->path;
    // Links are matched by their exact path text: a second layer on the same source reuses the
    // first copy and is only added to `relink`.
    if (auto it = std::find_if(copied.begin(), copied.end(), [&](const auto& c) { return c.first == source; });
        it != copied.end()) {
      relink.emplace_back(e.layer->id, it->second);
      continue;
    }
    const std::string plain = package_file_name(source);
    const auto taken = [&copied](const std::string& n) {
      return std::any_of(copied.begin(), copied.end(), [&](const auto& c) { return package_last_component(c.second) == n; });
    };
    std::string file = plain;
    // Two sources may share a file name. With "/x/a.png" stored as "a.png" and "/w/2-a.png" as
    // "2-a.png", "/z/a.png" first tries "2-a.png" (two files copied), finds it taken and settles
    // on "3-a.png".
    if (taken(file)) file = std::to_string(copied.size()) + "-" + plain;
    // A prefixed name may itself be a file copied earlier: count on until it is free, so
    // one copy never replaces another.
    for (std::size_t n = copied.size() + 1; taken(file); ++n) file = std::to_string(n) + "-" + plain;
    const std::string destination = file_cmds::join(links, file);
    auto bytes = file_cmds::read_file(source);
    // An unreadable source does not stop the package: it is reported in "missing" and its layer,
    // absent from `relink`, keeps the old path. A failed write of a copy does end the command.
    if (!bytes) {
      missing.push_back(source);
      continue;
    }
    if (auto written = file_cmds::write_file(destination, *bytes); !written) return std::unexpected(std::move(written.error()));
    copied.emplace_back(source, destination);
    relink.emplace_back(e.layer->id, destination);
  }

  Session scratch;
  scratch.add_document(std::move(copy));
  for (const auto& [layer, destination] : relink) {
    // The copy points at its own file: the bytes are the same, so the rendered pixels stay
    // what they were, and nothing is decoded again (a linked file the codecs cannot read is
    // packaged as it is).
    DocState& ps = *scratch.active_state();
    // The state's document is shared and const, so each relink changes a copy and puts that in its
    // place.
    Document next = *ps.doc;
    if (Layer* l = next.layer_mut(layer))
      if (auto* smart = l->content.get_if<LayerContent::Smart>())
        smart->source = SmartSource(SmartSource::Linked{destination});
    ps.put_in_place(std::make_shared<const Document>(std::move(next)));
  }
  const std::string document = file_cmds::join(folder, name + "." + format);
  auto warnings = file_cmds::save_doc(*scratch.active_state()->doc, document, std::nullopt);
  if (!warnings) return std::unexpected(std::move(warnings.error()));
  // One entry for each file copied, however many layers use it.
  std::vector<std::string> link_paths;
  for (const auto& c : copied) link_paths.push_back(c.second);
  return json::Value(json::Object{{"folder", json::Value(folder)},
                                  {"document", json::Value(document)},
                                  {"links", package_strings(link_paths)},
                                  {"missing", package_strings(missing)},
                                  {"warnings", package_strings(*warnings)}});
}

std::string ai_title(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '(' || c == ')' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return out;
}

std::pair<std::string, std::size_t> paths_to_ai(const Document& doc, std::string_view selector) {
  double r = doc.resolution;
  // Written as a negated test so that NaN is caught too; zero, negative and NaN resolutions all
  // count as 1, which keeps the division below finite.
  if (!(r >= 1.0)) r = 1.0;
  const double s = 72.0 / r;
  const double W = doc.width * s, H = doc.height * s;
  // The names and pointers borrow from `doc`, which outlives the list. "work" and "all" are tested
  // before names, so a saved path with one of those names cannot be picked alone; of several paths
  // sharing another name, all are taken.
  std::vector<std::pair<std::string_view, const Path*>> chosen;
  if (selector == "work") {
    if (doc.work_path) chosen.emplace_back("Work Path", &*doc.work_path);
  } else if (selector == "all") {
    for (const NamedPath& p : doc.paths) chosen.emplace_back(p.name, &p.path);
    if (doc.work_path) chosen.emplace_back("Work Path", &*doc.work_path);
  } else {
    for (const NamedPath& p : doc.paths)
      if (p.name == selector) chosen.emplace_back(p.name, &p.path);
  }
  // Pixels become points and the y axis turns, as PostScript counts upwards from the bottom. At
  // 144 pixels per inch s is 0.5; in a document 200 pixels high H is 100, so (20, 40) is written
  // as "10.0000 80.0000".
  const auto pt = [&](const Point& p) { return ai_num(p.x * s) + " " + ai_num(H - p.y * s); };
  // The first line is the EPS header the format requires, byte for byte.
  // format identifier: the first line an EPS file begins with.
  std::string out = "%!PS-Adobe-2.0 EPSF-1.2\n%%Creator: Brevanto\n";
  out += "%%Title: (" + ai_title(doc.name) + ")\n";
  // This comment takes whole numbers, so the size is rounded up to keep the page inside: 612.5
  // becomes 613. The exact size follows in the next line.
  out += "%%BoundingBox: 0 0 " + std::to_string(static_cast<long long>(std::ceil(W))) + " " +
         std::to_string(static_cast<long long>(std::ceil(H))) + "\n";
  out += "%%HiResBoundingBox: 0 0 " + ai_num(W) + " " + ai_num(H) + "\n";
  out += "%AI3_Cropmarks: 0 0 " + ai_num(W) + " " + ai_num(H) + "\n";
  out += "%%DocumentProcessColors: Black\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  std::size_t count = 0;
  for (const auto& [name, path] : chosen) {
    const std::size_t non_empty = static_cast<std::size_t>(
        std::count_if(path->subpaths.begin(), path->subpaths.end(), [](const Subpath& sp) { return !sp.knots.empty(); }));
    // A path whose subpaths are all empty is neither written nor counted.
    if (non_empty == 0) continue;
    ++count;
    out += "%%Note: " + ai_title(name) + "\n";
    // Several subpaths are bracketed by *u and *U so that they stay one compound path, holes
    // included.
    const bool compound = non_empty > 1;
    if (compound) out += "*u\n";
    for (const Subpath& sp : path->subpaths) {
      if (sp.knots.empty()) continue;
      out += pt(sp.knots[0].anchor) + " m\n";
      const std::size_t n = sp.knots.size();
      // A closed subpath has one segment more, back to its first knot: four knots give four
      // segments, the last from knot 3 to knot (3 + 1) % 4 = 0, while open they give three. A
      // single knot leaves only its "m".
      const std::size_t segments = n < 2 ? 0 : (sp.closed ? n : n - 1);
      for (std::size_t i = 0; i < segments; ++i) {
        const Knot& a = sp.knots[i];
        const Knot& b = sp.knots[(i + 1) % n];
        // A segment is straight when both handles facing it rest on their anchors; otherwise the
        // two handles become the curve's control points.
        if (a.out_ctrl == a.anchor && b.in_ctrl == b.anchor) out += pt(b.anchor) + " L\n";
        else out += pt(a.out_ctrl) + " " + pt(b.in_ctrl) + " " + pt(b.anchor) + " C\n";
      }
      // Lower case ends a closed path, upper case an open one; neither paints it.
      out += sp.closed ? "n\n" : "N\n";
    }
    if (compound) out += "*U\n";
  }
  out += "%%PageTrailer\n%%Trailer\n%%EOF\n";
  return {std::move(out), count};
}

std::expected<json::Value, EngineError> paths_to_vector_file(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const PathsToVectorFileKeys k = commands::read_keys<PathsToVectorFileKeys>(params);
  // "paths" names the paths to write: a value of another type names none and is refused,
  // never read as every path; so is an output "path" that is no text.
  std::string selector = "all";
  if (k.paths) {
    const std::string* t = k.paths->if_string();
    if (t == nullptr) return std::unexpected(commands::names_nothing(kPathsId, "paths", commands::TargetKind::Path, *k.paths));
    selector = *t;
  }
  if (k.path && !k.path->is_string())
    return std::unexpected(EngineError::invalid_params(kPathsId, commands::invalid_type_text("path", *k.path, "a string")));
  auto [text, count] = paths_to_ai(*st->doc, selector);
  // Covers an unknown name, a document without paths and paths without knots alike.
  if (count == 0) return std::unexpected(EngineError::invalid_params(kPathsId, "no paths match `" + selector + "`"));
  const std::string* path = k.path ? k.path->if_string() : nullptr;
  // An absent or empty "path" writes no file: the text itself goes back under "ai".
  if (path != nullptr && !path->empty()) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto w = file_cmds::write_export(s, "Paths to Vector File", *path, std::span(b, text.size())); !w)
      return std::unexpected(std::move(w.error()));
    return json::Value(json::Object{{"path", json::Value(*path)}, {"paths", json::Value(static_cast<std::uint64_t>(count))}});
  }
  return json::Value(json::Object{{"ai", json::Value(std::move(text))}, {"paths", json::Value(static_cast<std::uint64_t>(count))}});
}

}  // namespace brevanto::print_cmds
