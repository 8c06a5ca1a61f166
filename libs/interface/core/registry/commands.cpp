/*
 * Joins the folders' row tables into one index, sorted once at construction, so a lookup is a
 * binary search of exact ids, then a scan of prefixes.
 */
#include "interface/core/registry/commands.hpp"

#include <algorithm>


namespace brevanto::interface::ui_commands {

CommandRegistry::CommandRegistry(std::span<const std::span<const CommandRow>> folders) {
  // Only addresses are kept, so the folders' row arrays must outlive the registry.
  for (std::span<const CommandRow> folder : folders)
    for (const CommandRow& row : folder) rows_.push_back(&row);
  for (const CommandRow* row : rows_) (row->match == Match::Exact ? exact_ : prefixes_).push_back(row);
  // Stable, so of two rows sharing an id, find returns the one listed first.
  std::ranges::stable_sort(exact_, {}, &CommandRow::id);
  std::ranges::stable_sort(prefixes_, std::ranges::greater{}, [](const CommandRow* r) { return r->id.size(); });
  for (std::size_t i = 1; i < exact_.size(); ++i)
    if (exact_[i]->id == exact_[i - 1]->id) duplicates_.push_back(exact_[i]->id);
  // Sorting by length alone can leave equal prefixes apart, as in "ab.", "cd.", "ab.", so every
  // pair is compared.
  for (std::size_t i = 0; i < prefixes_.size(); ++i)
    for (std::size_t j = i + 1; j < prefixes_.size(); ++j)
      if (prefixes_[i]->id == prefixes_[j]->id) duplicates_.push_back(prefixes_[i]->id);
}

const CommandRow* CommandRegistry::find(std::string_view id) const {
  const auto at = std::ranges::lower_bound(exact_, id, {}, &CommandRow::id);
  if (at != exact_.end() && (*at)->id == id) return *at;
  for (const CommandRow* row : prefixes_)
    if (id.starts_with(row->id)) return row;
  return nullptr;
}

bool no_params(const json::Value& params) {
  const json::Object* o = params.if_object();
  return o == nullptr || o->empty();
}

}  // namespace brevanto::interface::ui_commands
