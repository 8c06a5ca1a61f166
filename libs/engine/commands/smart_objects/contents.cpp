// Edit Contents and the write-back of a contents document (smart_cmds.hpp, smart_link.hpp).
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::smart_cmds {

namespace {

// Puts the active document back when it leaves scope.
class ActiveRestore {
 public:
  // The document is remembered by its id, not its index, because indices can shift while the scope
  // runs. With nothing active, or an index past the end, id_ stays empty and the destructor does
  // nothing.
  explicit ActiveRestore(Session& s) : s_(s) {
    if (s.active && *s.active < s.docs.size()) id_ = s.docs[*s.active].doc->id;
  }
  ~ActiveRestore() {
    if (!id_) return;
    // The id is turned back into an index only now. If the document is gone the session is left as
    // it stands, and an unchanged active document is not activated a second time.
    if (auto at = doc_index(s_, *id_); at && s_.active != at) s_.set_active(*at);
  }
  ActiveRestore(const ActiveRestore&) = delete;
  ActiveRestore& operator=(const ActiveRestore&) = delete;

 private:
  Session& s_;
  std::optional<DocId> id_;
};

}  // namespace

// Instances are recognised by contents_id alone, so copies that differ in placement, filters or
// source name still count. They come in walk order, and the object passed in is listed too when it
// is in the document.
std::vector<LayerId> instances(const Document& doc, const SmartObject& smart) {
  std::vector<LayerId> out;
  for (const Document::WalkEntry& e : doc.walk())
    if (const SmartObject* o = e.layer->content.get_if<LayerContent::Smart>(); o && o->contents_id == smart.contents_id)
      out.push_back(e.layer->id);
  return out;
}

// A failure returns at once and leaves the layers before it already refreshed, so callers should
// run this where a failed change can be dropped, as commit_child does inside its edit.
std::expected<void, EngineError> refresh_instances(Document& doc, const std::vector<LayerId>& ids) {
  // Instances placed alike render alike: the first of them is rendered, the others take its
  // pixels (the tiles are shared).
  std::vector<LayerId> rendered;
  for (LayerId id : ids) {
    Layer* l = doc.layer_mut(id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    SmartObject* o = l->content.get_if<LayerContent::Smart>();
    if (o == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
    const SmartObject* twin = nullptr;
    for (LayerId r : rendered) {
      // Needs no null tests: an id enters rendered only after this same loop has found its layer
      // and its smart object.
      const SmartObject* done = doc.layer(r)->content.get_if<LayerContent::Smart>();
      // Each field that influences the picture has to be compared here; one left out would give an
      // instance the pixels of another placement. With A and B placed alike and C rotated, A is
      // rendered, B takes A's cache and C is rendered on its own.
      if (done->source == o->source && done->transform == o->transform && done->perspective == o->perspective &&
          done->warp == o->warp && done->stack_mode == o->stack_mode && done->filters_enabled == o->filters_enabled &&
          done->smart_filters == o->smart_filters && done->filter_mask == o->filter_mask) {
        twin = done;
        break;
      }
    }
    if (twin != nullptr) {
      std::optional<Surface> pixels = twin->cache;
      l->content.get_if<LayerContent::Smart>()->cache = std::move(pixels);
      continue;
    }
    if (auto done = refresh_or_fail(doc, id); !done) return std::unexpected(std::move(done.error()));
    // Only layers that were really rendered are listed, not those that took a twin's pixels, so
    // the search above meets each distinct placement once.
    rendered.push_back(id);
  }
  return {};
}

std::string contents_file_name(std::string_view base) {
  // Only the part after the last dot is replaced: "logo.final.png" gives "logo.final.qvelt", and
  // "logo" without a dot gives "logo.qvelt".
  const std::size_t dot = base.rfind('.');
  return std::string(dot == std::string_view::npos ? base : base.substr(0, dot)) + ".qvelt";
}

Result edit_contents(Session& s, std::optional<LayerId> layer) {
  auto found = target_smart(s, layer);
  if (!found) return std::unexpected(std::move(found.error()));
  const LayerId target = found->first;
  const SmartObject* smart = found->second;
  const DocState* st = s.active_state();
  // The ids are copied out here because add_document changes the session's documents; st and smart
  // are not used after that call.
  const DocId parent = st->doc->id;
  const SmartContentsId contents = smart->contents_id;
  const json::Value parent_layer(target.value);

  std::vector<SmartLink>& links = smart_links(s);
  // The match is on parent and contents, not on the layer, so a second instance of the same
  // contents leads to the child already open. The reply still names the layer asked for now. A
  // link whose child is no longer open falls through to opening the contents anew.
  const auto reuse = std::find_if(links.begin(), links.end(),
                                  [&](const SmartLink& k) { return k.parent == parent && k.contents == contents; });
  if (reuse != links.end())
    if (auto at = doc_index(s, reuse->child)) {
      s.set_active(*at);
      return json::Value(json::Object{{"document", json::Value(*at)}, {"parentLayer", parent_layer}});
    }

  auto read = authorized_source_bytes(*st->doc, smart->source);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::optional<SourceBytes>& bytes = *read;
  // Two outcomes are kept apart: an error from the reader is passed on above, while a successful
  // read without bytes gets this message.
  if (!bytes) return std::unexpected(EngineError::failed("the smart object's contents are unavailable"));
  auto decoded = decode_source(bytes->name, bytes->bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // A fresh id keeps the decoded document distinct from others in the session, since links and
  // doc_index go by id.
  decoded->id = DocId::next();
  const DocId child = decoded->id;
  const std::size_t at = s.add_document(std::move(*decoded));
  const DocId added = s.docs[at].doc->id;  // add_document may have given it another id
  std::vector<SmartLink>& now = smart_links(s);
  // Leftover links naming this child are dropped first, so a child has one link at most;
  // commit_child takes the first match it finds.
  std::erase_if(now, [&](const SmartLink& k) { return k.child == added || k.child == child; });
  now.push_back(SmartLink{added, parent, target, contents});
  return json::Value(json::Object{{"document", json::Value(at)}, {"parentLayer", parent_layer}});
}

// Gives false when the index is out of range or the document is not a linked child, which is no
// error, and true once the contents are written back.
std::expected<json::Value, EngineError> commit_child(Session& s, std::size_t index) {
  if (index >= s.docs.size()) return json::Value(false);
  const DocId child = s.docs[index].doc->id;
  const std::vector<SmartLink>& links = smart_links(s);
  const auto link = std::find_if(links.begin(), links.end(), [&](const SmartLink& l) { return l.child == child; });
  if (link == links.end()) return json::Value(false);
  // Copied, so that nothing below depends on the list of links staying unchanged while the parent
  // is activated and edited.
  const SmartLink found = *link;
  const std::optional<std::size_t> parent_at = doc_index(s, found.parent);
  if (!parent_at) return std::unexpected(EngineError::failed("the smart object's document was closed"));

  const std::shared_ptr<const Document> contents = s.docs[index].doc;
  // Encoding comes before the parent is touched, so contents that can't be encoded leave it
  // unchanged.
  auto bytes = encode_source(*contents);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const SharedBytes shared = std::move(*bytes);

  {
    // The edit acts on the active document, so the parent is made active for its duration; the
    // guard switches back on the error return as well.
    const ActiveRestore restore(s);
    s.set_active(*parent_at);
    auto r = s.edit("Edit Contents", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      // The instances are gathered afresh instead of trusting the layer in the link, which may
      // have been deleted or duplicated while the child was open.
      std::vector<LayerId> ids;
      for (const Document::WalkEntry& e : d.walk())
        if (const SmartObject* o = e.layer->content.get_if<LayerContent::Smart>(); o && o->contents_id == found.contents)
          ids.push_back(e.layer->id);
      if (ids.empty()) return std::unexpected(EngineError::failed("the smart object's instances were removed"));
      for (LayerId id : ids) {
        Layer* l = d.layer_mut(id);
        SmartObject* o = l->content.get_if<LayerContent::Smart>();
        const auto* embedded = std::get_if<SmartEmbedded>(&o->source.value);
        // The name is built as its own string before the source is replaced, because embedded
        // points into the old source. An embedded "logo.png" becomes "logo.qvelt"; a source of
        // another kind takes the child document's name.
        const std::string name = contents_file_name(embedded != nullptr ? std::string_view(embedded->file_name)
                                                                         : std::string_view(contents->name));
        o->source = SmartSource(SmartEmbedded{name, shared});
        detach_psd(*l);
      }
      // Runs only after every instance has its new source, since the refresh both renders from the
      // sources and compares them to find twins.
      if (auto done = refresh_instances(d, ids); !done) return std::unexpected(std::move(done.error()));
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
  }
  // The child counts as saved once its contents are in the parent. Its index is looked up again by
  // id, as in the guard above.
  if (auto at = doc_index(s, child)) s.docs[*at].saved_revision = s.docs[*at].revision;
  return json::Value(true);
}

}  // namespace brevanto::smart_cmds
