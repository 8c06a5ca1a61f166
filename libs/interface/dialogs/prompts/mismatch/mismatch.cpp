#include "interface/dialogs/prompts/mismatch/mismatch.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/prompts/mismatch/dialog_record.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

namespace mismatch_prompt {

struct Choice {
  std::string_view value, label;
};
constexpr std::array<Choice, 3> kMismatchChoices{{
    {"preserve", "Use the embedded profile (instead of the working space)"},
    {"convert", "Convert document's colors to the working space"},
    {"discard", "Discard the embedded profile (don't color manage)"},
}};
constexpr std::array<Choice, 2> kMissingChoices{{
    {"preserve", "Leave as is (don't color manage)"},
    {"assignWorking", "Assign working space"},
}};

std::string text_or(const json::Value* v, std::string_view fallback) {
  return v != nullptr && v->if_string() != nullptr ? *v->if_string() : std::string(fallback);
}
std::string field_text(const json::Object& f, std::string_view key, std::string_view fallback) {
  const auto it = f.find(key);
  return text_or(it == f.end() ? nullptr : &it->second, fallback);
}
bool field_true(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it != f.end() && it->second == json::Value(true);
}

// The position of the recorded document among the open ones: none when it was closed; the
// active one for a prompt that recorded none (opened from outside).
std::optional<std::size_t> recorded_document(const BrevantoApp& app, const json::Object& f) {
  const Session& s = *app.session;
  const auto it = f.find("__doc");
  if (it == f.end()) return s.active_state() != nullptr ? s.active : std::nullopt;
  const json::Number* n = it->second.if_number();
  const std::optional<std::uint64_t> id = n != nullptr ? n->as_u64() : std::nullopt;
  if (!id) return std::nullopt;
  const auto doc = std::find_if(s.docs.begin(), s.docs.end(),
                                [&](const DocState& d) { return d.doc->id.value == *id; });
  if (doc == s.docs.end()) return std::nullopt;
  return static_cast<std::size_t>(doc - s.docs.begin());
}

// One choice: the shared radio button, its rectangle noted for the debug line.
bool radio_row(ui::Ui& ui, std::string_view label, bool chosen, std::string_view value,
               std::string& rows) {
  const ui::Response r = widgets::radio_button(ui, label, chosen);
  rows += drawn_row("mismatch." + std::string(value), r.rect);
  return r.clicked;
}

}  // namespace mismatch_prompt

using namespace mismatch_prompt;

bool mismatch_asks(const json::Value& color) {
  if (color.if_object() == nullptr) return false;
  const json::Value* ask = color.find("ask");
  const json::Value* mismatch = color.find("mismatch");
  return ask != nullptr && *ask == json::Value(true) &&
         ((mismatch != nullptr && *mismatch == json::Value(true)) ||
          color.find("missing") != nullptr);
}

std::uint64_t open_mismatch(BrevantoApp& app, const json::Value& description,
                            std::optional<std::uint64_t> doc) {
  const bool is_object = description.if_object() != nullptr;
  const std::string embedded = text_or(is_object ? description.find("embedded") : nullptr, "?");
  const std::string working = text_or(is_object ? description.find("working") : nullptr, "?");
  const json::Value* missing = is_object ? description.find("missing") : nullptr;
  // The prompt names its document, as another may be active (or open later) while it is
  // shown.
  std::string subject = "The document";
  if (doc) {
    const std::vector<DocState>& docs = app.session->docs;
    const auto d = std::find_if(docs.begin(), docs.end(),
                                [&](const DocState& st) { return st.doc->id.value == *doc; });
    if (d != docs.end()) subject += " \u201c" + d->doc->name + "\u201d";
  }
  const std::string message =
      missing != nullptr && *missing == json::Value(true)
          ? subject + " does not have an embedded colour profile. Working space: " + working + "."
          : subject + " has an embedded colour profile that does not match the working "
                      "space.\nEmbedded: " +
                embedded + "\n\nWorking: " + working;
  const std::string action = text_or(is_object ? description.find("action") : nullptr, "");
  // The choice that stands for what the policy did; a working space the policy assigned is
  // "Assign working space", so that "Leave as is" takes it off again.
  const std::string_view initial = action == "converted"   ? "convert"
                                   : action == "discarded" ? "discard"
                                   : action == "assigned" && missing != nullptr ? "assignWorking"
                                                                                : "preserve";
  json::Object fields{{"message", json::Value(message)},
                      {"action", json::Value(initial)},
                      {"applied", json::Value(initial)},
                      {"missing", json::Value(missing != nullptr)}};
  if (doc) fields.insert_or_assign("__doc", json::Value(*doc));
  return open_kind(app, "mismatch", i18n::t("Embedded Profile Mismatch"),
                   json::Value(std::move(fields)));
}

bool mismatch_rows(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  if (!recorded_document(app, fields)) return false;
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string message = field_text(fields, "message", "");
  ui.ctx().fonts().note_text(message);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text));
  ImGui::TextUnformatted(message.c_str());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  std::string current = field_text(fields, "action", "preserve");
  std::string rows;
  const auto offer = [&](const auto& choices) {
    for (const Choice& c : choices) {
      ImGui::PushID(c.value.data(), c.value.data() + c.value.size());
      if (radio_row(ui, c.label, current == c.value, c.value, rows)) current = std::string(c.value);
      ImGui::PopID();
    }
  };
  if (field_true(fields, "missing"))
    offer(kMissingChoices);
  else
    offer(kMismatchChoices);
  log_drawn_rows(ui.ctx(), rows);
  fields.insert_or_assign("action", json::Value(current));
  return true;
}

CommandResult confirm_mismatch(BrevantoApp& app, const json::Object& fields) {
  const std::string chosen = field_text(fields, "action", "preserve");
  const std::string applied = field_text(fields, "applied", "preserve");
  const json::Value unchanged(json::Object{{"action", json::Value(chosen)}});
  if (chosen == applied) return unchanged;
  const std::optional<std::size_t> at = recorded_document(app, fields);
  // The document the prompt was about is gone: nothing to act on.
  if (!at) return unchanged;
  const bool missing = field_true(fields, "missing");
  // "Use the embedded profile" after the policy converted the colours or dropped the
  // profile: the engine's "preserve" keeps what the document has now, which is no longer
  // the embedded profile, and the file's profile is not kept anywhere. Refused rather
  // than answered "kept".
  if (!missing && chosen == "preserve" && (applied == "convert" || applied == "discard"))
    return std::unexpected(std::string(
        applied == "convert"
            ? "The embedded profile can't be used any more: the document was converted to the "
              "working space when it was opened. Reopen the file with the color policy set to "
              "preserve embedded profiles."
            : "The embedded profile can't be used any more: it was discarded when the document "
              "was opened. Reopen the file with the color policy set to preserve embedded "
              "profiles."));
  // "Leave as is" after the policy assigned the working space takes that profile off again
  // (the engine's "preserve" would keep it).
  const std::string action = missing && chosen == "preserve" && applied == "assignWorking"
                                 ? std::string("discard")
                                 : chosen;
  Session& s = *app.session;
  if (s.active != *at) {
    (void)s.set_active(*at);
    app.sync_views();
  }
  return app.run("color.profileMismatch",
                 json::Value(json::Object{{"action", json::Value(action)}}));
}

}  // namespace brevanto::interface::prefs_ui
