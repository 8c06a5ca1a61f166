// The commit the retouch stroke handlers share: the stroke is computed on the working copy
// of the active document with the document as it was before the stroke for sampling, as
// one edit transaction (one undo step under the handler's label, or merged under a
// repeated "coalesce" key; recorded whether or not a pixel changed). A failure leaves the
// document and its history untouched. When pixels changed, the canvas redraws the
// stroke's damage rectangle.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "doc/model/document.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::retouch_cmds {

// Record R read from the parameters; parameters that are not an object read as an empty
// object, so every key takes its default.
template <class R>
std::expected<R, EngineError> read_record(const json::Value& params, std::string_view id) {
  if (params.is_object()) return commands::read_params<R>(params, id);
  return commands::read_params<R>(json::Value(json::Object{}), id);
}

// Whether the stroke's target keeps its transparent pixels: a pixel target on a layer
// whose transparency is locked.
inline bool transparency_locked(const Document& doc, const StrokeRequest& req) {
  return req.layer && req.plane.kind == channel_cmds::Target::Kind::Pixels &&
         doc.effective_locks(*req.layer).transparency;
}

// `f` (working copy, document before the stroke) → the damage rectangle, as one edit.
template <class F>
std::expected<Rect, EngineError> commit_stroke(Session& s, std::string_view label, F&& f) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> before = st->doc;
  auto done = s.edit(label, [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    return f(doc, *before);
  });
  if (!done) return done;
  if (DocState* now = s.active_state(); now != nullptr && !(now->damage == Damage::nothing()))
    now->damage = Damage::area(*done);
  return done;
}

}  // namespace brevanto::retouch_cmds
