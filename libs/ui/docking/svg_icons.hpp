// A named collection of SVG icon texts recoloured once for the current look: every
// "currentColor" becomes the set's colour and, when given, every default stroke width of 2
// the set's own. `source` hands out an icon's bytes with the URI an image loader caches its
// renderings under.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::ui::docking {

struct ImageSource {
  std::string kind = "bytes";
  std::string uri;
  std::shared_ptr<const std::string> bytes;
};

class SvgIconSet {
 public:
  // `icons` in order (a later one with a name already stored replaces it); bytes that are
  // not valid UTF-8 are kept with U+FFFD in place of the broken sequences.
  static SvgIconSet make(const std::vector<std::pair<std::string, std::string>>& icons, std::string_view colour,
                         std::optional<std::string_view> stroke_width, std::string uri_prefix,
                         std::string default_icon);

  // The bytes of `name` (the default icon's when unknown, empty when that is unknown too)
  // under the URI prefix + name + ".svg".
  ImageSource source(std::string_view name) const;
  bool contains(std::string_view name) const { return icons_.find(name) != icons_.end(); }
  std::size_t size() const { return icons_.size(); }
  const std::string& uri_prefix() const { return uri_prefix_; }
  const std::string& default_icon() const { return default_icon_; }

 private:
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> icons_;
  std::string uri_prefix_;
  std::string default_icon_;
};

// `text` with invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace brevanto::ui::docking
