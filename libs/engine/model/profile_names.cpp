/*
 * Resolves names, documents and embedded bytes to shared immutable profiles. A document request
 * runs through document_profile and profile_for into profile_from_bytes, whose cache is the one
 * piece of state kept between calls, and drops back to working_profile when the bytes are missing,
 * broken or of the wrong family. A name goes through resolve_profile, which tries aliases, then
 * the document, then built-in ids and last a file on disk. Bad embedded bytes are thus replaced
 * silently, while a bad name or file comes back as an error.
 */
#include "engine/model/profile_names.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

#include "base/cache.hpp"
#include "base/unicode_case.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "format/store/path_roots.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto::color_cmds {

namespace profile_names_impl {

using Kind = profile::ColorSpace::Kind;

// ---- The byte-profile cache --------------------------------------------------------------
//
// Keyed by the buffer's identity: its owner (control block), never its address, so a new
// buffer that happens to reuse a freed one's address is never taken for it. The address
// only spreads the keys over the hash buckets. Entries hold the buffer weakly; those whose
// buffer is gone are swept out at the start of every request and are never served.
struct BytesKey {
  std::weak_ptr<const std::vector<std::uint8_t>> owner;
  const void* address = nullptr;
  // Two weak pointers share an owner when neither orders before the other. This still works once
  // the buffer is gone, and the weak reference keeps the control block allocated, so its identity
  // can't be reused while the key exists.
  bool operator==(const BytesKey& o) const { return !owner.owner_before(o.owner) && !o.owner.owner_before(owner); }
};
struct BytesKeyHash {
  std::size_t operator()(const BytesKey& k) const { return std::hash<const void*>{}(k.address); }
};
// Only the bytes are held weakly. The parsed profile is owned here, and a caller's copy of it
// outlives the removal of the entry.
struct BytesEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> owner;
  SharedProfile profile;
};
struct BytesSweep : KeepAll {
  void before(auto& l) {
    l.evict_if([](const std::shared_ptr<const BytesEntry>& e) { return e->owner.expired(); });
  }
  // A buffer can lose its last owner on another thread just after a sweep, so expiry is tested
  // again here.
  bool fresh(const std::shared_ptr<const BytesEntry>& e) { return !e->owner.expired(); }
};
using BytesCache = KeyedCache<BytesKey, std::shared_ptr<const BytesEntry>, BytesSweep, BytesKeyHash>;

BytesCache& bytes_cache() {
  static BytesCache cache("embedded profiles");
  return cache;
}

bool is_gray_mode(ColorMode m) {
  return m == ColorMode::Bitmap || m == ColorMode::Grayscale || m == ColorMode::Duotone;
}

// Copies the whole profile, so the result doesn't depend on the lifetime of the argument, which
// may be a local parse result.
SharedProfile share(const profile::Profile& p) { return std::make_shared<const profile::Profile>(p); }

}  // namespace profile_names_impl

using namespace profile_names_impl;

std::string builtin_id_list() {
  std::string out;
  // The separator goes in front of every id but the first, as `out` is empty only then: "srgb",
  // then "srgb, display-p3".
  for (std::string_view id : kBuiltinIds) {
    if (!out.empty()) out += ", ";
    out += id;
  }
  return out;
}

bool is_profile_path(std::string_view name) {
  // Only the extension is matched without regard to case: "Press.ICC" passes, and so does
  // "profiles/press" by its slash, but a bare "press" doesn't.
  const std::string lower = unicode::ascii_lower(name);
  return lower.ends_with(".icc") || lower.ends_with(".icm") || name.find('/') != std::string_view::npos ||
         name.find('\\') != std::string_view::npos;
}

profile::ColorSpace family_of(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return profile::ColorSpace::of(Kind::Gray);
    case ColorMode::Cmyk: return profile::ColorSpace::of(Kind::Cmyk);
    case ColorMode::Lab: return profile::ColorSpace::of(Kind::Lab);
    default: return profile::ColorSpace::of(Kind::Rgb);
  }
}

std::string family_name(const profile::ColorSpace& space) { return space.name(); }

SharedProfile working_profile(ColorMode mode) {
  const profile::Profile* p = builtin::default_for(family_of(mode));
  return share(p != nullptr ? *p : builtin::profile(builtin::Builtin::Srgb));
}

SharedProfile builtin_profile(std::string_view id) {
  // An unknown id quietly becomes sRGB here, whereas resolve_profile reports it as an error.
  const auto b = builtin::from_id(id);
  return share(builtin::profile(b ? *b : builtin::Builtin::Srgb));
}

std::expected<SharedProfile, CmsError> profile_from_bytes(const SharedBytes& bytes) {
  // Must come before the key is built and the buffer dereferenced: an absent buffer has no owner
  // to identify it and nothing to parse.
  if (!bytes) return std::unexpected(CmsError::truncated());
  // The cache hands back only an entry, so the lambda leaves its parse error here. It stays unset
  // when the lambda didn't run for this request.
  std::optional<CmsError> failed;
  const BytesKey key{bytes, bytes.get()};
  const auto entry = bytes_cache().get(key, [&]() -> Computed<std::shared_ptr<const BytesEntry>> {
    auto parsed = profile::Profile::parse(*bytes);
    if (!parsed) {
      failed = parsed.error();
      // The failed parse leaves no entry behind, so a later request for the same buffer parses it
      // again.
      return {nullptr, 0, false};
    }
    auto e = std::make_shared<const BytesEntry>(BytesEntry{bytes, share(*parsed)});
    return {std::move(e), bytes->size(), true};
  });
  if (failed) return std::unexpected(*failed);
  if (entry) return entry->profile;
  // A request that waited on another's parse of the same bytes, which failed: its own
  // parse gives the error.
  auto parsed = profile::Profile::parse(*bytes);
  if (!parsed) return std::unexpected(parsed.error());
  return share(*parsed);
}

std::size_t bytes_cache_size() { return bytes_cache().size(); }

EngineError cms_err(const CmsError& e) { return EngineError::failed("colour management: " + e.message()); }

SharedProfile profile_for(const SharedBytes& icc, ColorMode mode) {
  // Parsing isn't enough: an RGB profile embedded in a CMYK document is passed over and the CMYK
  // working profile used. The parse error is dropped, since callers always need some profile.
  if (icc)
    if (auto p = profile_from_bytes(icc); p && (*p)->color_space.kind == family_of(mode).kind) return *p;
  return working_profile(mode);
}

SharedProfile document_profile(const Document& doc) { return profile_for(doc.icc_profile, doc.mode); }

SharedProfile composite_profile(const Document& doc) {
  if (is_gray_mode(doc.mode)) {
    if (auto rgb = document_profile(doc)->gray_as_rgb()) return share(*rgb);
    if (auto rgb = builtin::profile(builtin::Builtin::SGray).gray_as_rgb()) return share(*rgb);
    return share(builtin::profile(builtin::Builtin::Srgb));
  }
  if (doc.mode == ColorMode::Cmyk || doc.mode == ColorMode::Lab) return share(builtin::profile(builtin::Builtin::Srgb));
  return document_profile(doc);
}

std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(std::string_view path,
                                                                        const ReadRoots* roots) {
  namespace fs = std::filesystem;
  std::optional<fs::path> at;
  // Tests the pointer and then the optional, not whether the list has folders: an empty list still
  // takes this branch and so permits nothing.
  if (roots != nullptr && *roots) {
    // One text for every refused path, whether it exists or not.
    at = path_roots::within(**roots, std::string(path));
    if (!at) return std::unexpected(std::string("it lies outside the folders files may be read from"));
  } else {
    at = path_roots::resolved(std::string(path));
    // A path that can't be resolved is tried as given, so that the read below supplies the reason
    // for the failure.
    if (!at) at = fs::path(std::string(path));
  }
  auto bytes = read_file_at_most(*at, kMaxProfileBytes, kReadChunk);
  // Excess length can show up as an error or as a result over the limit. The error form is held
  // back here so that both end in the same message below.
  if (!bytes && !too_long_refusal(bytes.error())) return std::unexpected(bytes.error().message());
  if (!bytes || bytes->size() > kMaxProfileBytes)
    return std::unexpected(std::string("the file is larger than 32 MiB, the most a profile may have"));
  return std::move(*bytes);
}

std::expected<SharedProfile, EngineError> resolve_profile(std::string_view name, const Document* doc,
                                                          std::optional<ColorMode> mode, const ReadRoots* roots) {
  // An explicit mode wins over the document's, and RGB serves when there is neither: Cmyk passed
  // with a grayscale document gives the CMYK working profile.
  if (name == "working" || name == "default")
    return working_profile(mode ? *mode : doc != nullptr ? doc->mode : ColorMode::Rgb);
  if (name == "workingRgb" || name == "working-rgb") return working_profile(ColorMode::Rgb);
  if (name == "workingCmyk" || name == "working-cmyk") return working_profile(ColorMode::Cmyk);
  if (name == "workingGray" || name == "working-gray") return working_profile(ColorMode::Grayscale);
  if (name == "document") {
    if (doc == nullptr) return std::unexpected(EngineError::no_active_document());
    return document_profile(*doc);
  }
  // Built-in ids are tried before paths, so a file can't take the place of a built-in whose id
  // matches. Neither branch compares the profile's family with `mode`; a caller that needs a match
  // has to check it.
  if (const auto b = builtin::from_id(name)) return share(builtin::profile(*b));
  if (is_profile_path(name)) {
    auto bytes = read_profile_file(name, roots);
    if (!bytes)
      return std::unexpected(EngineError::failed("cannot read profile `" + std::string(name) + "`: " + bytes.error()));
    // Parsed directly, because this buffer lives only for the call and a cache keyed by buffer
    // identity could never find it again.
    auto parsed = profile::Profile::parse(*bytes);
    if (!parsed) return std::unexpected(cms_err(parsed.error()));
    return share(*parsed);
  }
  return std::unexpected(EngineError::failed("unknown profile `" + std::string(name) + "` (built-ins: " +
                                             builtin_id_list() + ", or a path to an .icc file)"));
}

}  // namespace brevanto::color_cmds
