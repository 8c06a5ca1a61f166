#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/dialogs/filter/fields.hpp"

#include "doc/model/document.hpp"
#include "interface/workspaces/select_mask/select_mask_preview.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"

namespace brevanto::interface::filter_dialog {

json::Value params_of(const json::Object& form) {
  json::Object out;
  for (const auto& [k, v] : form)
    if (!k.starts_with("__")) out.emplace(k, v);
  // A document left at "None" is not sent.
  if (const auto it = form.find("__command"); it != form.end() && it->second.is_string())
    drop_unset_documents(*it->second.if_string(), out);
  return out;
}

std::uint32_t preview_factor(std::string_view, const json::Value&, std::uint32_t base) {
  // Every filter previews at the canvas's base factor; filters whose look depends on the
  // scale would choose a finer one here.
  return base < 1 ? 1 : base;
}

std::shared_ptr<const Document> preview_document_with(const Document& source, std::optional<LayerId> layer,
                                                      std::string_view command, const json::Value& params,
                                                      std::uint32_t factor, const std::optional<JobCtx>& job) {
  if (command == select_mask_view::kCommand)
    return select_mask_view::preview_document(source, layer, params, factor, job);
  return background::filtered_copy(source, layer, command, params, factor, job);
}

}  // namespace brevanto::interface::filter_dialog
