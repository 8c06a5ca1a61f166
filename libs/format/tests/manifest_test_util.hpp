// In-memory stand-ins for the store's tile sink and fetcher, shared by the manifest tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "format/hash/blake3.hpp"
#include "doc/model/document_fields.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/layer.hpp"
#include "format/manifest/convert.hpp"

namespace brevanto::manifest_testing {

// One to three random edits of a record's text: a character replaced by one of
// `alphabet`, a run of up to six characters erased, or one inserted.
inline std::string mutate_text(std::string t, std::mt19937_64& rng, std::string_view alphabet) {
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !t.empty(); ++e) {
    const std::size_t at = rng() % t.size();
    switch (rng() % 3) {
      case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
      case 1: t.erase(at, 1 + rng() % 6); break;
      default: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
    }
  }
  return t;
}

// Names every object by the BLAKE3 digest of its bytes and keeps one copy per name.
class MemorySink final : public convert::Sink {
 public:
  std::string tile(PixelFormat, const ::brevanto::TileRef& tile) override {
    ++tile_calls;
    std::string name = store::hash_bytes(tile.data());
    objects.emplace(name, std::vector<std::uint8_t>(tile.data().begin(), tile.data().end()));
    return name;
  }
  std::string blob(const SharedBytes& bytes) override {
    std::string name = store::hash_bytes(*bytes);
    objects.emplace(name, *bytes);
    return name;
  }

  std::map<std::string, std::vector<std::uint8_t>> objects;
  std::size_t tile_calls = 0;
};

// Hands back the objects of a sink. Like the store's fetcher it adds every requested byte
// count to a running total and fails once the total passes `limit`.
class MemoryFetch final : public convert::Fetch {
 public:
  explicit MemoryFetch(std::map<std::string, std::vector<std::uint8_t>> objects,
                       std::size_t limit = SIZE_MAX)
      : objects_(std::move(objects)), limit_(limit) {}

  std::expected<std::vector<std::uint8_t>, FormatError> tile(std::string_view name,
                                                             std::size_t bytes) override {
    ++tile_calls;
    expanded += bytes;
    if (expanded > limit_)
      return std::unexpected(FormatError::LimitExceeded("bundle expands beyond " +
                                                        std::to_string(limit_) + " bytes"));
    auto it = objects_.find(std::string(name));
    if (it == objects_.end())
      return std::unexpected(FormatError::Corrupt("missing object " + std::string(name)));
    if (it->second.size() != bytes)
      return std::unexpected(FormatError::Corrupt(std::string(name) + ": expected " +
                                                  std::to_string(bytes) + " bytes, got " +
                                                  std::to_string(it->second.size())));
    return it->second;
  }
  std::expected<SharedBytes, FormatError> blob(std::string_view name) override {
    auto it = objects_.find(std::string(name));
    if (it == objects_.end())
      return std::unexpected(FormatError::Corrupt("missing object " + std::string(name)));
    return make_shared_bytes(it->second);
  }

  std::size_t tile_calls = 0;
  std::size_t expanded = 0;

 private:
  std::map<std::string, std::vector<std::uint8_t>> objects_;
  std::size_t limit_;
};

// The stored record of `r` whose mapped members are given by `names`.
template <class T>
manifest::Stored<T> stored_record(T r, manifest::StoredNames names) {
  manifest::clear_mapped(r);
  return {std::move(r), std::move(names)};
}

// The stored name of a mapped member, as the record holds it (S: its stored form).
template <class S, class T>
S stored_name(const manifest::Stored<T>& m, std::string_view key) {
  const auto it = m.names.find(key);
  if (it == m.names.end()) return S{};
  if constexpr (manifest::kPlainName<S>) {
    return std::get<S>(it->second);
  } else {
    const S* form = std::get<manifest::NestedName>(it->second).template find<S>();
    return form ? *form : S{};
  }
}

// The stored form of a nested record member, to be changed in place (made empty when the
// record holds none).
template <class S, class T>
S& nested_name(manifest::Stored<T>& m, std::string_view key) {
  auto it = m.names.find(key);
  if (it == m.names.end()) it = m.names.emplace(std::string(key), manifest::NestedName()).first;
  return std::get<manifest::NestedName>(it->second).template get<S>();
}

// A mask record over a stored surface.
inline manifest::MaskM mask_record(const manifest::SurfaceM& surface, bool enabled, bool linked,
                                   float density, float feather) {
  LayerMask m;
  m.enabled = enabled;
  m.linked = linked;
  m.density = density;
  m.feather = feather;
  return stored_record(std::move(m), {{"surface", surface}});
}

// A fill cache record over a stored surface.
inline manifest::FillCacheM fill_cache_record(Fill fill, const manifest::SurfaceM& surface) {
  return stored_record(FillCache{std::move(fill), Surface()}, {{"surface", surface}});
}

// An effects record with the retained PSD bytes under the blob name `psd_raw`.
inline manifest::EffectsM effects_record(bool enabled, std::vector<effects::Effect> items,
                                         std::optional<std::string> psd_raw,
                                         std::optional<std::array<double, 2>> reference) {
  Effects e;
  e.enabled = enabled;
  e.items = std::move(items);
  if (reference) e.reference = std::pair{(*reference)[0], (*reference)[1]};
  return stored_record(std::move(e), {{"psd_raw", std::move(psd_raw)}});
}

// A video record over stored frames.
inline manifest::VideoDataM video_record(std::vector<manifest::SurfaceM> frames,
                                         std::optional<std::vector<manifest::SurfaceM>> originals,
                                         video::VideoSource source, float fps, bool show_altered) {
  video::VideoData v;
  v.source = std::move(source);
  v.fps = fps;
  v.show_altered = show_altered;
  return stored_record(std::move(v),
                       {{"frames", std::move(frames)}, {"original_frames", std::move(originals)}});
}

// What a shared holder holds, as an optional.
template <class T>
std::optional<T> as_optional(const Shared<T>& s) {
  return s ? std::optional<T>(*s) : std::nullopt;
}

// A layer record: the identifier, the name and the content given, every other field at
// its default.
inline manifest::LayerM layer_record(std::uint64_t id, std::string name, manifest::ContentM content) {
  manifest::LayerM l;
  l.record.id = LayerId{id};
  l.record.name = std::move(name);
  manifest::content_of(l) = std::move(content);
  return l;
}

// A PSD block record: the key as hex text, the bytes by `blob`.
inline manifest::PsdBlockM psd_block_record(std::string key, std::string blob) {
  return stored_record(PsdBlock{}, {{"key", std::move(key)}, {"data", std::move(blob)}});
}

// A PSD resource record naming its bytes by `blob`.
inline manifest::PsdResourceM psd_resource_record(std::uint16_t id, std::string name,
                                                  std::string blob) {
  return stored_record(PsdResource{id, std::move(name), nullptr}, {{"data", std::move(blob)}});
}

// A PSD global block record: signature and key as hex texts, the bytes by `blob`.
inline manifest::PsdGlobalBlockM psd_global_block_record(std::string signature, std::string key,
                                                         std::string blob) {
  return stored_record(PsdGlobalBlock{},
                       {{"signature", std::move(signature)}, {"key", std::move(key)},
                        {"data", std::move(blob)}});
}

// A smart object's stored source: the embedded file's name and the blob of its bytes.
inline manifest::SmartSourceM embedded_source(std::string file_name, std::string blob) {
  return {stored_record(SmartEmbedded{std::move(file_name), nullptr}, {{"blob", std::move(blob)}})};
}
// A smart object's stored source: a linked file's path.
inline manifest::SmartSourceM linked_source(std::string path) {
  return {stored_record(SmartLinked{std::move(path)}, {})};
}

}  // namespace brevanto::manifest_testing
