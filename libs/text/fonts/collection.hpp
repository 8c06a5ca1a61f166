// The font collection under the font database: families of faces registered from font
// data (blobs) or listed from font files, looked up by exact name or by id, the families
// assigned to the CSS generic families, and the data cache that gives the blob of a face.
//
// A face of a font file carries the metadata it was listed with (family, weight, slant)
// and its path; the file is mapped the first time the cache is asked for its blob, never
// when it is listed, so a database of every system font costs only its metadata until a
// face is used. A file that cannot be mapped is remembered as absent.
//
// Family names are matched exactly (letter case counts: "Arial" and "arial" are two
// families). A family's faces keep the order in which they were added. Families are never
// removed. The collection has no lock: its owner serialises every use.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/fonts/blob.hpp"

namespace brevanto::text::fonts {

enum class Slant : std::uint8_t { Normal, Italic, Oblique };

enum class Generic : std::uint8_t {
  Serif, SansSerif, Monospace, Cursive, Fantasy, SystemUi, UiSerif, UiSansSerif, UiMonospace, UiRounded,
  Emoji, Math, Fangsong
};
inline constexpr std::size_t kGenericCount = 13;

// Where a face's bytes come from: a registered blob, or a font file mapped on first use.
struct FaceSource {
  BlobRef blob;
  std::string path;
};

struct CollectionFace {
  std::shared_ptr<const FaceSource> source;
  std::uint32_t index = 0;  // face index in its file
  float weight = 400;
  Slant slant = Slant::Normal;
};

struct Family {
  std::uint32_t id = 0;
  std::string name;
  std::vector<CollectionFace> faces;
};

// What a face's own tables say: family (typographic family, name 16, else family, name 1;
// English or else the first record; empty counts as absent), weight (OS/2 usWeightClass,
// else 700 or 400 from the 'head' bold flag) and slant (OS/2 oblique and italic flags,
// else the 'head' italic flag); none when the face does not open.
struct FaceTraits {
  std::optional<std::string> family;
  float weight = 400;
  Slant slant = Slant::Normal;
};
std::optional<FaceTraits> face_traits(std::span<const std::uint8_t> data, std::uint32_t index);

class FontCollection {
 public:
  FontCollection() = default;

  // Registers every face of the blob that opens and names a family (or every face that
  // opens, under `family_override`); returns the ids of the families touched, each once, in
  // the order first touched.
  std::vector<std::uint32_t> register_blob(const BlobRef& blob, const std::optional<std::string>& family_override = {});
  // Adds one face of a font file under a family, from metadata listed elsewhere.
  std::uint32_t add_file_face(const std::shared_ptr<const FaceSource>& source, std::uint32_t index,
                              std::string_view family, float weight, Slant slant);

  // Room for this many more families without rehashing the name index.
  void reserve(std::size_t more_families) { by_name_.reserve(by_name_.size() + more_families); }
  // Every family name, in the order the families were made.
  std::vector<std::string> family_names() const;
  std::size_t family_count() const { return families_.size(); }
  const Family* family(std::string_view name) const;
  const Family* family_by_id(std::uint32_t id) const;
  std::optional<std::uint32_t> family_id(std::string_view name) const;
  std::optional<std::string> family_name(std::uint32_t id) const;

  void set_generic(Generic g, std::vector<std::string> families);
  const std::vector<std::string>& generic(Generic g) const;

  // The blob of a face's data: the registered blob, or its file mapped now (once; null when
  // the file cannot be mapped).
  BlobRef blob_of(const CollectionFace& face);
  // Files mapped so far (for tests of the lazy mapping).
  std::size_t files_mapped() const { return mapped_count_; }

 private:
  Family& family_for(std::string_view name, bool* made);
  // Lookup by a string_view without making a string.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::deque<Family> families_;  // id = position + 1; a deque keeps families in place as it grows
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> by_name_;
  std::vector<std::string> generics_[kGenericCount];
  std::unordered_map<std::string, BlobRef> file_cache_;
  std::size_t mapped_count_ = 0;
};

}  // namespace brevanto::text::fonts
