#include "interface/dialogs/new_document/new_document.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/editing/clip.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/new_document/new_doc_ui.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface {

namespace {

constexpr std::string_view kNewDocumentDialog = "file.new";

// A non-negative integer JSON number (the kind "held as an unsigned integer").
std::optional<std::uint64_t> new_document_unsigned(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

}  // namespace

bool remembered_new_document_value(std::string_view key, const json::Value& value) {
  if (key == "width" || key == "height") {
    const auto u = new_document_unsigned(value);
    return u && *u >= 1 && *u <= 300000;
  }
  if (key == "resolution") {
    const json::Number* n = value.if_number();
    if (n == nullptr) return false;
    const double r = n->as_f64();
    return std::isfinite(r) && r > 0.0 && r <= 30000.0;
  }
  if (key == "depth") {
    const auto u = new_document_unsigned(value);
    return u && (*u == 1 || *u == 8 || *u == 16 || *u == 32);
  }
  const std::string* s = value.if_string();
  return s != nullptr && !s->empty() && s->size() <= 64;
}

void remember_new_document(Session& session, const json::Object& fields) {
  json::Object kept;
  for (std::string_view key : kRememberedNewDocumentKeys) {
    const auto it = fields.find(key);
    if (it != fields.end() && remembered_new_document_value(key, it->second))
      kept.emplace(std::string(key), it->second);
  }
  session.edit_prefs([&](prefs::Preferences& p) {
    p.dialogs.insert_or_assign(std::string(kNewDocumentDialog), json::Value(std::move(kept)));
  });
}

json::Object new_document_fields(BrevantoApp& app) {
  json::Object fields = UiState::new_document_fields();
  // The name is the first "Untitled-N" that no open document has, so that two new documents
  // never share one (at most one more than there are documents to try).
  for (std::size_t n = 1; n <= app.session->docs.size() + 1; ++n) {
    const std::string candidate = "Untitled-" + std::to_string(n);
    const bool taken = std::any_of(app.session->docs.begin(), app.session->docs.end(),
                                   [&](const DocState& st) { return st.doc && st.doc->name == candidate; });
    if (!taken) {
      fields.insert_or_assign("name", json::Value(candidate));
      break;
    }
  }
  const auto& dialogs = app.session->prefs->dialogs;
  if (const auto it = dialogs.find(kNewDocumentDialog); it != dialogs.end()) {
    if (const json::Object* remembered = it->second.if_object()) {
      for (std::string_view key : kRememberedNewDocumentKeys) {
        const auto r = remembered->find(key);
        if (r != remembered->end() && remembered_new_document_value(key, r->second))
          fields.insert_or_assign(std::string(key), r->second);
      }
    }
  }
  // The system clipboard is not asked here: its reader runs a child (xclip) and waits on
  // it on the main thread, and when this program itself owns the selection (after a copy
  // of text) the child waits for the main thread to answer, which hangs the window. The
  // session clipboard is in step with the system one after every paste and copy.
  if (const Clip* clip = app.session->clipboard.get()) {
    const std::int64_t w = std::int64_t{clip->bounds.x1} - clip->bounds.x0;
    const std::int64_t h = std::int64_t{clip->bounds.y1} - clip->bounds.y0;
    if (w > 0 && h > 0 && w <= UINT32_MAX && h <= UINT32_MAX)
      new_doc_ui::set_clipboard(fields, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  }
  return fields;
}

namespace new_doc_ui {

void set_clipboard(json::Object& fields, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  fields.insert_or_assign("__clipboard", json::Value(json::Array{json::Value(width), json::Value(height)}));
  // The Clipboard preset ignores both resolution preferences.
  apply_preset(fields, BlankPreset{kClipboardPreset, width, height, 72.0f}, 0.0, 0.0);
}

}  // namespace new_doc_ui

}  // namespace brevanto::interface
