// The commands that give smart objects a new source or re-read theirs, and Export Contents
// (smart_cmds.hpp).
#include <algorithm>
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/smart_records.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "format/store/input_file.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::smart_cmds {

namespace {

// Replacing, relinking, embedding and linking contents all resolve a layer and a new source here,
// then pass both to set_shared_source. That function changes the layer's instances in one edit,
// renders them again, and then drops the links of contents documents opened from the old contents.
// The two update commands keep the source and only refresh, one for a single layer and one for the
// linked smart objects of the document. Export writes the current bytes out and starts no edit
// here.
json::Value layer_result(LayerId id) { return json::Value(json::Object{{"layer", json::Value(id.value)}}); }

// The non-empty "path", or the invalid-parameters error "pass `path`" for the command.
std::expected<std::string, EngineError> path_of(const Session& s, const std::optional<json::Value>& path) {
  // A missing key and a value of another type both leave `text` null, so {}, {"path":5} and
  // {"path":""} get the same refusal.
  const std::string* text = path ? path->if_string() : nullptr;
  if (text == nullptr || text->empty())
    return std::unexpected(EngineError::invalid_params(commands::running_id(s), "pass `path`"));
  return *text;
}

// The smart object pointed at the file `path`, which its render reads; the linked-file
// watch then compares the file with its stamp from before that read.
Result linked_source(Session& s, LayerId layer, std::string_view label, const std::string& path) {
  // The active state is used without a check, so a caller must first have resolved the layer
  // through target_smart, which refuses when no document is active.
  const DocId doc = s.active_state()->doc->id;
  // The stamp is taken before set_shared_source renders from the file. If the file changes during
  // that read, its later stamp differs from the remembered one and the watch can still notice.
  const std::optional<link_watch::Stamp> read_stamp = link_watch::stamp(path);
  auto r = set_shared_source(s, layer, label, false, SmartSource(SmartLinked{path}));
  // Only a successful change is remembered; after a failed edit the watch hears nothing of this
  // path.
  if (r) link_watch::remember_read(s, doc, path, read_stamp);
  return r;
}

}  // namespace

// The pointer in the result leads into the active document and owns nothing. The callers read the
// source through it before they start an edit, and pass on only the layer id and bytes they hold
// themselves.
std::expected<std::pair<LayerId, const SmartObject*>, EngineError> target_smart(const Session& s,
                                                                                std::optional<LayerId> layer) {
  auto target = commands::layer_or_active(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*target);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  return std::pair{*target, smart};
}

// With `keep_psd` false the instances also lose their retained PSD placement data, which describes
// the contents being replaced. Only a change that leaves the contents themselves alone, such as
// embedding a linked file, passes true.
Result set_shared_source(Session& s, LayerId layer, std::string_view label, bool keep_psd,
                         const SmartSource& source) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const DocId doc = st->doc->id;
  // Filled inside the edit and read after it, to find the links that belong to the contents just
  // replaced.
  SmartContentsId contents{};
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The layer is looked up again in the document being edited, because `layer` may come from a
    // caller that has not checked that it exists or is a smart object.
    const Layer* l = d.layer(layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
    const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
    if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
    contents = smart->contents_id;
    // The instances are listed and the contents id copied while `smart` is still unmodified;
    // nothing below reads through `smart` once layers are opened for change.
    const std::vector<LayerId> ids = instances(d, *smart);
    for (LayerId id : ids) {
      Layer* each = d.layer_mut(id);
      each->content.get_if<LayerContent::Smart>()->source = source;
      if (!keep_psd) detach_psd(*each);
    }
    // Rendering waits until each instance has the new source, so no instance is refreshed while
    // another still holds the old one. A failure is returned as the edit's own error.
    if (auto done = refresh_instances(d, ids); !done) return std::unexpected(std::move(done.error()));
    return 0;
  });
  // Leaving here on failure keeps the links, since the contents documents are dropped only for a
  // change that went through.
  if (!r) return std::unexpected(std::move(r.error()));
  // The open contents documents of the old contents are no longer theirs.
  std::erase_if(smart_links(s), [&](const SmartLink& k) { return k.parent == doc && k.contents == contents; });
  return layer_result(layer);
}

// The import is a trial: its decoded document is thrown away and the original bytes are embedded.
// Bytes that can't be decoded are thus refused before an edit begins.
Result replace_contents_bytes(Session& s, LayerId layer, std::string_view name, const SharedBytes& bytes) {
  if (auto checked = file_cmds::import(name, *bytes); !checked)
    return std::unexpected(EngineError::failed("can't read smart object contents \"" + std::string(name) +
                                               "\": " + checked.error().message()));
  return set_shared_source(s, layer, "Replace Contents", false, SmartSource(SmartEmbedded{std::string(name), bytes}));
}

// The path is checked first, then the file is read, then the layer is resolved, so an unreadable
// file is reported ahead of a missing layer. Whether the layer is a smart object is settled later,
// inside the edit of set_shared_source.
Result replace_contents(Session& s, const PathParams& p) {
  auto path = path_of(s, p.path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto read = file_cmds::read_input_file(s.read_roots, *path);
  if (!read) return std::unexpected(EngineError::failed("can't read " + *path + ": " + read.error()));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  return replace_contents_bytes(s, *target, file_name_of(*path), make_shared_bytes(std::move(*read)));
}

Result export_contents(Session& s, const PathParams& p) {
  auto path = path_of(s, p.path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto target = commands::layer_or_active(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Works for embedded and linked sources alike, so exporting a linked object copies its file's
  // present bytes.
  auto bytes = contents_of(*st->doc, *target);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (auto w = file_cmds::write_export(s, "Export Contents", *path, *bytes->bytes); !w)
    return std::unexpected(std::move(w.error()));
  // "fileName" is the name the source carries, which can differ from the last component of "path":
  // contents named a.png exported to /tmp/b.png answer "a.png". "bytes" is the size, not the data.
  return json::Value(json::Object{{"path", json::Value(*path)},
                                  {"fileName", json::Value(bytes->name)},
                                  {"bytes", json::Value(bytes->bytes->size())}});
}

// The new file is not opened in this function; an unreadable one shows up only when the instances
// are rendered from it.
Result relink_to_file(Session& s, const PathParams& p) {
  auto path = path_of(s, p.path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto target = target_smart(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  return linked_source(s, target->first, "Relink to File", *path);
}

Result convert_to_embedded(Session& s, std::optional<LayerId> layer) {
  auto target = target_smart(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  // The bytes are fetched before the edit and held by the shared pointer, so the embedded copy no
  // longer depends on the linked file.
  auto bytes = source_bytes(*s.active_state()->doc, target->second->source);
  if (!bytes) return std::unexpected(EngineError::failed("the linked file can't be read"));
  // PSD placement data is kept, because only the place the contents are stored changes.
  return set_shared_source(s, target->first, "Convert to Embedded", true,
                           SmartSource(SmartEmbedded{bytes->name, bytes->bytes}));
}

Result convert_to_linked(Session& s, const LinkParams& p) {
  auto path = path_of(s, p.path);
  if (!path) return std::unexpected(std::move(path.error()));
  auto target = target_smart(s, p.layer);
  if (!target) return std::unexpected(std::move(target.error()));
  auto bytes = source_bytes(*s.active_state()->doc, target->second->source);
  if (!bytes) return std::unexpected(EngineError::failed("the smart object's contents are unavailable"));
  // The file has to be written before the layer is linked to it: linked_source takes its stamp and
  // renders from that path. A failed write returns here with the source untouched.
  if (auto w = file_cmds::write_export(s, "Convert to Linked", *path, *bytes->bytes); !w)
    return std::unexpected(std::move(w.error()));
  return linked_source(s, target->first, "Convert to Linked", *path);
}

// The layer's kind is not tested here; refresh_or_fail decides whether the layer can be refreshed,
// and its error becomes the command's.
Result update_modified_content(Session& s, std::optional<LayerId> layer) {
  auto target = commands::layer_or_active(s, layer);
  if (!target) return std::unexpected(std::move(target.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId id = *target;
  auto r = s.edit("Update Modified Content", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    if (auto done = refresh_or_fail(d, id); !done) return std::unexpected(std::move(done.error()));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return layer_result(id);
}

Result update_all_modified_content(Session& s) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  json::Array updated;
  auto r = s.edit("Update All Modified Content",
                  [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
                    // The ids are gathered before the first refresh, so the walk never runs over
                    // layers that are being changed.
                    std::vector<LayerId> linked;
                    for (const Document::WalkEntry& e : d.walk())
                      if (const SmartObject* o = e.layer->content.get_if<LayerContent::Smart>();
                          o && std::holds_alternative<SmartLinked>(o->source.value))
                        linked.push_back(e.layer->id);
                    for (LayerId id : linked) {
                      // Three outcomes are told apart: an error ends the whole command, a false
                      // value skips the layer silently, and a true one reports it. If layers 4, 7
                      // and 9 are linked and 7 answers false, the result is {"updated":[4,9]}.
                      auto done = refresh(d, id);
                      if (!done) return std::unexpected(std::move(done.error()));
                      if (*done) updated.emplace_back(id.value);
                    }
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"updated", json::Value(std::move(updated))}});
}

}  // namespace brevanto::smart_cmds
