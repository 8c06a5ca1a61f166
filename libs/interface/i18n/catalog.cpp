/*
 * Hands English source text back unchanged and, for counted text, picks the singular or plural
 * pattern and fills in the number through fmt.
 */
#include "interface/i18n/catalog.hpp"

namespace brevanto::i18n {

// Placeholder bodies: every lookup answers in English until catalogues load.
std::optional<std::string_view> Catalog::plain(std::string_view) const { return std::nullopt; }
std::string LangInfo::text() const { return {}; }
const Catalog& LangInfo::catalog() const {
  static const Catalog empty;
  return empty;
}
std::string_view t(std::string_view english) { return english; }
std::string_view tr_ctx(Lang, std::string_view, std::string_view english) { return english; }
std::string_view tr_id(Lang, std::string_view, std::string_view english) { return english; }
std::string trn(Lang, std::uint64_t n, std::string_view singular, std::string_view plural) {
  const std::string digits = std::to_string(n);
  return fmt(n == 1 ? singular : plural, {{"n", digits}});
}
std::string fmt(std::string_view pattern, std::span<const FmtArg> args) {
  std::string out(pattern);
  // One pair is finished before the next begins, so a later key also matches text that an earlier
  // value brought in.
  for (const FmtArg& a : args) {
    const std::string key = "{" + std::string(a.key) + "}";
    // The search resumes after the inserted value, so a value containing its own key, such as
    // "{n}" for n, cannot loop forever.
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + a.value.size()))
      out.replace(at, key.size(), a.value);
  }
  return out;
}

}  // namespace brevanto::i18n
