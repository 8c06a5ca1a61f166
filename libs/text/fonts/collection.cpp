/*
 * Reads family, weight and slant from a face's own tables and groups faces by family name. Both
 * ways of adding a face go through family_for, which extends families_ and by_name_ together, so a
 * family's id minus one is its position. Lookups by name or id rest on that rule. blob_of then
 * turns a stored face into bytes, going through file_cache_ when the face has only a path.
 */
#include "text/fonts/collection.hpp"

#include <algorithm>

#include "text/parser/face.hpp"

namespace brevanto::text::fonts {

std::optional<FaceTraits> face_traits(std::span<const std::uint8_t> data, std::uint32_t index) {
  FaceTraits t;
  const std::optional<parser::Face> face = parser::Face::open(data, index);
  if (!face) return std::nullopt;
  for (std::uint16_t id : {std::uint16_t{16}, std::uint16_t{1}}) {
    std::optional<std::string> n = face->name(id);
    if (n && !n->empty()) {
      t.family = std::move(n);
      break;
    }
  }
  const std::span<const std::uint8_t> os2 = face->table(parser::make_tag("OS/2"));
  const std::span<const std::uint8_t> head = face->table(parser::make_tag("head"));
  // The style flags are the two bytes at 44 and 45, so 46 bytes must be present; a shorter table
  // counts as no flags.
  const std::uint16_t mac_style = head.size() >= 46 ? parser::read_be16(head, 44) : 0;
  if (os2.size() >= 64) {
    const std::uint16_t weight = parser::read_be16(os2, 4);
    t.weight = weight == 0 ? 400.0f : static_cast<float>(weight);
    const std::uint16_t selection = parser::read_be16(os2, 62);
    // Oblique is tested first, so a selection of 0x0201, with both flags set, gives Oblique.
    t.slant = (selection & 0x0200) ? Slant::Oblique : (selection & 0x0001) ? Slant::Italic : Slant::Normal;
  } else {
    t.weight = (mac_style & 1) ? 700.0f : 400.0f;
    t.slant = (mac_style & 2) ? Slant::Italic : Slant::Normal;
  }
  return t;
}

Family& FontCollection::family_for(std::string_view name, bool* made) {
  if (auto it = by_name_.find(name); it != by_name_.end()) {
    *made = false;
    return families_[it->second - 1];
  }
  *made = true;
  // Ids start at 1: with two families present the new one gets id 3 and sits at position 2.
  const auto id = static_cast<std::uint32_t>(families_.size() + 1);
  families_.push_back({id, std::string(name), {}});
  by_name_.emplace(std::string(name), id);
  return families_.back();
}

std::vector<std::uint32_t> FontCollection::register_blob(const BlobRef& blob,
                                                         const std::optional<std::string>& family_override) {
  std::vector<std::uint32_t> touched;
  if (!blob) return touched;
  // One source is shared by all faces of the blob, so each keeps the data alive without a copy.
  auto source = std::make_shared<FaceSource>(FaceSource{blob, {}});
  const std::uint32_t count = parser::face_count(blob->bytes());
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<FaceTraits> traits = face_traits(blob->bytes(), i);
    if (!traits) continue;
    FaceTraits& t = *traits;
    if (family_override) t.family = family_override;
    if (!t.family) continue;
    bool made = false;
    Family& f = family_for(*t.family, &made);
    f.faces.push_back({source, i, t.weight, t.slant});
    // Several faces often share a family, so its id is listed only the first time.
    if (std::find(touched.begin(), touched.end(), f.id) == touched.end()) touched.push_back(f.id);
  }
  return touched;
}

std::uint32_t FontCollection::add_file_face(const std::shared_ptr<const FaceSource>& source, std::uint32_t index,
                                            std::string_view family, float weight, Slant slant) {
  bool made = false;
  Family& f = family_for(family, &made);
  f.faces.push_back({source, index, weight, slant});
  return f.id;
}

std::vector<std::string> FontCollection::family_names() const {
  std::vector<std::string> out;
  out.reserve(families_.size());
  for (const Family& f : families_) out.push_back(f.name);
  return out;
}

const Family* FontCollection::family(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &families_[it->second - 1];
}

const Family* FontCollection::family_by_id(std::uint32_t id) const {
  // Id 0 is rejected first, since subtracting 1 from it would wrap around.
  return id >= 1 && id <= families_.size() ? &families_[id - 1] : nullptr;
}

std::optional<std::uint32_t> FontCollection::family_id(std::string_view name) const {
  const Family* f = family(name);
  return f ? std::optional<std::uint32_t>(f->id) : std::nullopt;
}

std::optional<std::string> FontCollection::family_name(std::uint32_t id) const {
  const Family* f = family_by_id(id);
  return f ? std::optional<std::string>(f->name) : std::nullopt;
}

void FontCollection::set_generic(Generic g, std::vector<std::string> families) {
  generics_[static_cast<std::size_t>(g)] = std::move(families);
}

const std::vector<std::string>& FontCollection::generic(Generic g) const {
  return generics_[static_cast<std::size_t>(g)];
}

BlobRef FontCollection::blob_of(const CollectionFace& face) {
  if (!face.source) return nullptr;
  if (face.source->blob) return face.source->blob;
  // The entry is made before mapping and stays null on failure, so a later call for the same path
  // returns null without trying the file again. Faces with equal paths share one blob, even from
  // different sources.
  const auto [it, inserted] = file_cache_.try_emplace(face.source->path);
  if (inserted) {
    it->second = Blob::map_file(face.source->path);
    if (it->second) ++mapped_count_;
  }
  return it->second;
}

}  // namespace brevanto::text::fonts
