/*
 * Writes smart-object layers as PSD placement blocks, together with the document-level blocks that
 * hold their source files and filter effects. The SmartExport constructor indexes what the
 * document retained from an earlier file, and smart_blocks then handles one layer at a time: it
 * finds or embeds the source, and either reuses the stored placement or rebuilds it. Everything
 * the layers have in common collects in out_: ids in use, files to write, copied records and
 * effect items. global_blocks turns that state into the final block list, so it has to run after
 * smart_blocks has seen the layers. A source that can't be had degrades its layer to pixels with a
 * warning.
 */
#include "io/psd/smart_out.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "algo/warp/mesh_warp.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/layer.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/input_file.hpp"
#include "format/store/reader.hpp"
#include "io/import.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/smart_map.hpp"
#include "io/psd/psd_export.hpp"
#include "psd/file.hpp"

namespace brevanto::io::psd_export {

namespace {

using psd::TaggedBlock;

// The outermost document has depth 0 and each nested conversion adds one, so a native source met
// at depth 7 is still converted, while one met at depth 8 is refused.
constexpr unsigned kMaxSmartDepth = 8;

std::array<std::uint8_t, 4> four(const char (&s)[5]) { return psd::code(s); }

// Compares four bytes, since the literal's fifth is its terminator and the key has none.
bool key_eq(const std::array<std::uint8_t, 4>& k, const char (&s)[5]) { return std::memcmp(k.data(), s, 4) == 0; }

// The raw digest bytes, not hexadecimal text: the string serves as a map key and isn't meant to be
// printed.
std::string digest_text(std::span<const std::uint8_t> bytes) {
  const blake3::Digest d = blake3::hash(bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// uuid_from of the BLAKE3 digest of the contents id (8 little-endian bytes) and the bytes.
std::string id_with_contents(SmartContentsId contents, std::span<const std::uint8_t> bytes) {
  // Mixing in the contents id gives equal bytes under different contents ids different results.
  // The id 258 contributes the bytes 2, 1 and six zeros.
  std::vector<std::uint8_t> joined(8 + bytes.size());
  for (int i = 0; i < 8; ++i) joined[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(contents.value >> (8 * i));
  std::copy(bytes.begin(), bytes.end(), joined.begin() + 8);
  const blake3::Digest d = blake3::hash(joined);
  return smart_map::uuid_from(d);
}

// Cuts at the last dot, so "logo.final.png" becomes "logo.final"; a name without a dot is returned
// whole.
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The index of the first block whose key is the first of `keys` that occurs in the list.
std::optional<std::size_t> first_block_with_keys(std::initializer_list<const char*> keys, const std::vector<TaggedBlock>& list) {
  // The order of the keys outranks the order of the list: for the keys SoLd, PlLd and a list
  // holding PlLd then SoLd, the result is 1.
  for (const char* k : keys)
    for (std::size_t i = 0; i < list.size(); ++i)
      if (std::memcmp(list[i].key.data(), k, 4) == 0) return i;
  return std::nullopt;
}

bool smart_key(const TaggedBlock& b) { return b.key == psd::code("SoLd") || b.key == psd::code("SoLE") || b.key == psd::code("PlLd"); }

// A document rendered into a new surface of `format`, in bands of whole rows.
std::optional<std::pair<Surface, Rect>> render_document(const Document& d, PixelFormat format) {
  const Rect rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  // A document without area yields an empty surface, not a failure, so callers can tell it from a
  // render that went wrong.
  if (d.width < 1 || d.height < 1) return std::pair{Surface(format), rect};
  auto flat = flatten_to_surface(std::make_shared<const Document>(d), format, std::nullopt);
  if (!flat) return std::nullopt;
  flat->prune();
  return std::pair{std::move(*flat), rect};
}

}  // namespace

// The fallback when the exporter was given no reader of its own; the error text ends up in the
// warning of the layer that falls back to pixels.
std::expected<std::vector<std::uint8_t>, std::string> read_linked_file(std::string_view path) {
  return file_cmds::read_input_file(file_cmds::kReadAnywhere, path);
}

// Estimates the source size from the rendered cache by mapping its corners back through the
// inverse transform. With scale 0.5, offset (10,20) and cache bounds from (10,20) to (110,70), the
// far corner maps to (200,100). A missing or empty cache, or a transform that can't be inverted,
// gives 1 by 1, and neither side of the result falls below 1.
std::pair<double, double> size_from_layer(const SmartObject& smart) {
  if (!smart.cache) return {1.0, 1.0};
  const Rect b = smart.cache->content_bounds();
  if (b.is_empty()) return {1.0, 1.0};
  const auto& m = smart.transform.m;
  if (std::abs(m[0] * m[3] - m[1] * m[2]) < 1e-12) return {1.0, 1.0};
  const auto inverse = smart.transform.inverse();
  if (!inverse) return {1.0, 1.0};
  double w = 1.0, h = 1.0;
  for (const Point p : {Point{double(b.x0), double(b.y0)}, Point{double(b.x1), double(b.y0)}, Point{double(b.x1), double(b.y1)},
                        Point{double(b.x0), double(b.y1)}}) {
    const Point u = inverse->apply(p);
    w = std::max(w, std::round(u.x));
    h = std::max(h, std::round(u.y));
  }
  return {w, h};
}

// Returns width, height and resolution in that order. A PSD or PSB needs just its header, so its
// pixels aren't decoded; other formats go through a full import, which makes calling this
// repeatedly costly.
std::expected<std::array<double, 3>, std::string> source_geometry(std::string_view name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0) {
    // Height occupies bytes 14 to 17 and width bytes 18 to 21, both big-endian, so 22 bytes are
    // the least that can be read. Width bytes 0, 0, 3, 32 give 800.
    if (bytes.size() < 22) return std::unexpected(std::string("truncated PSD header"));
    const auto be32 = [&](std::size_t at) {
      return double((std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
                    bytes[at + 3]);
    };
    // The header carries no resolution, so 72 is assumed.
    return std::array<double, 3>{be32(18), be32(14), 72.0};
  }
  auto imported = io::import(name, bytes, ImportOptions{});
  if (!imported) return std::unexpected(imported.error().message());
  const Document& d = imported->document;
  return std::array<double, 3>{double(d.width), double(d.height), double(d.resolution)};
}

// Decides whether a stored source file survives in global_blocks. Once pruning is off everything
// stays; otherwise an id must have been used by a layer that kept its smart object.
bool SmartOut::keep(std::string_view id) const {
  if (!prune) return true;
  if (used_ids.empty()) return false;
  return used_ids.contains(std::string(id));
}

SmartExport::SmartExport(const Document& doc, PixelFormat format, SampleType mask_sample, std::vector<std::string>& warnings,
                         unsigned depth, LinkedReader reader, bool psb)
    : doc_(doc), format_(format), mask_sample_(mask_sample), warnings_(warnings), reader_(std::move(reader)), psb_(psb) {
  out_.retained = doc.metadata.psd_global_blocks;
  out_.depth = depth;
  for (const PsdGlobalBlock& b : out_.retained) {
    if (!b.data) continue;
    if (linked::is_linked_key(b.key))
      for (std::string& id : linked::block_uuids(*b.data)) out_.stored_ids.insert(std::move(id));
    if (key_eq(b.key, "FEid") || key_eq(b.key, "FXid"))
      if (auto fx = psd::FilterEffects::parse(*b.data))
        for (psd::FilterEffectsItem& i : fx->items) out_.retained_fx.push_back(std::move(i));
  }
  // Ownership: layers with a kept PSD id first, then the others, each run by LayerId.
  std::vector<const Layer*> layers;
  for (const Document::WalkEntry& e : doc.walk()) layers.push_back(e.layer);
  // False sorts before true, so layers with a PSD id come first: layer 7 with one precedes layer 3
  // without. The order matters because the try_emplace calls below let the first claimant win.
  std::stable_sort(layers.begin(), layers.end(), [](const Layer* a, const Layer* b) {
    const bool ka = !a->psd_id.has_value(), kb = !b->psd_id.has_value();
    if (ka != kb) return ka < kb;
    return a->id.value < b->id.value;
  });
  for (const Layer* l : layers) {
    const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
    if (smart == nullptr || !smart->psd_raw) continue;
    const auto* link = std::get_if<SmartLinked>(&smart->source.value);
    if (link == nullptr) continue;
    const auto placed = smart_map::parse_sold(*smart->psd_raw);
    // A placement that names another source than the layer does now is stale and must not claim
    // ownership.
    if (!placed || placed->source_id != link->path) continue;
    // The first layer of a linked record fixes which contents the record stands for; smart_blocks
    // gives layers with other contents a copy under a new id.
    out_.first_contents.try_emplace(link->path, smart->contents_id);
    // Duplicated layers carry the same placed id, and just one may keep it. Placements without a
    // placed id are owned through their contents id instead.
    if (!placed->placed_id.empty())
      out_.instance_owners.try_emplace(placed->placed_id, l->id);
    else
      out_.contents_owners.try_emplace(smart->contents_id, l->id);
  }
}

// Derives the id from the source and layer ids, so the same input gives the same id on each
// export. If the id for "abc:12" is taken, "abc:12:1" is tried next, then "abc:12:2". Ids owned by
// retained placements count as taken even before their owner has been processed.
std::string SmartExport::instance_id_for(const std::string& source_id, LayerId layer) {
  const std::string base = source_id + ":" + std::to_string(layer.value);
  const auto taken = [&](const std::string& id) { return out_.instance_owners.contains(id) || out_.issued.contains(id); };
  std::string id = smart_map::uuid_from(std::span(reinterpret_cast<const std::uint8_t*>(base.data()), base.size()));
  for (std::uint64_t n = 1; taken(id); ++n) {
    const std::string next = base + ":" + std::to_string(n);
    id = smart_map::uuid_from(std::span(reinterpret_cast<const std::uint8_t*>(next.data()), next.size()));
  }
  out_.issued.insert(id);
  return id;
}

// Registers a source file for writing and returns its id and geometry. Native documents are first
// converted to PSB through document_to_psd_nested, which may in turn reach this method for their
// own smart objects; other bytes are embedded as they are.
SourceResult SmartExport::embed(SmartContentsId contents, std::string_view name, std::span<const std::uint8_t> bytes,
                                bool document_bytes) {
  // Bytes of the document (an embedded source's blob, shared by its instances) live as long
  // as the export: their digest is computed once per blob, not once per layer.
  std::string digest;
  // The digest is looked up by address and length, which is valid just while the bytes stay alive.
  // Bytes read from a linked file are freed after their layer, and a later buffer could reuse the
  // address, so those are hashed every time.
  if (document_bytes) {
    const auto known = digests_.find({bytes.data(), bytes.size()});
    if (known != digests_.end()) digest = known->second;
    else digest = digests_[{bytes.data(), bytes.size()}] = digest_text(bytes);
  } else {
    digest = digest_text(bytes);
  }
  const std::pair<std::uint64_t, std::string> cache_key{contents.value, std::move(digest)};
  // Failures are cached as well, so a source that can't be converted isn't tried again for each of
  // its instances, and its nested warnings are reported once.
  if (const auto hit = out_.embed_cache.find(cache_key); hit != out_.embed_cache.end()) return hit->second;
  SourceResult result;
  std::string embedded_name(name);
  std::vector<std::uint8_t> embedded;
  std::span<const std::uint8_t> written = bytes;
  std::shared_ptr<const Document> native;
  SmartSourceInfo info;
  if (is_qvelt(bytes)) {
    // Checked before loading, so a document that nests too deep costs no parsing at its last
    // level.
    if (out_.depth >= kMaxSmartDepth) {
      result = std::unexpected("smart objects nest more than " + std::to_string(kMaxSmartDepth) + " deep");
    } else if (auto loaded = load_from_bytes_with(bytes, LoadLimits{268435456, 1073741824, 17179869184ull, true}); !loaded) {
      result = std::unexpected("its contents can't be read: " + loaded.error().message());
    } else {
      native = std::make_shared<const Document>(std::move(*loaded));
      auto mapped = document_to_psd_nested(*native, PsdExportOptions{psd::Compression::Rle, true, true}, out_.depth + 1);
      std::optional<std::string> failure;
      std::optional<std::vector<std::uint8_t>> psb;
      if (!mapped) {
        failure = mapped.error().message();
      } else if (auto encoded = mapped->first.to_bytes(); !encoded) {
        failure = encoded.error().message();
      } else {
        psb = std::move(*encoded);
      }
      if (failure) {
        result = std::unexpected("its contents can't be written: " + *failure);
      } else {
        const std::string stem = stem_of(name);
        // Warnings from the nested conversion get the source's name in front, since the outer
        // document's reader couldn't place them otherwise.
        for (const std::string& w : mapped->second) warnings_.push_back("smart object " + stem + ": " + w);
        embedded_name = stem + ".psb";
        embedded = std::move(*psb);
        written = embedded;
        info.width = native->width;
        info.height = native->height;
        info.resolution = native->resolution;
      }
    }
  } else if (auto geometry = source_geometry(name, bytes)) {
    info.width = (*geometry)[0], info.height = (*geometry)[1], info.resolution = (*geometry)[2];
  } else {
    // Unreadable geometry isn't an error: the bytes are embedded anyway, and the zero size makes
    // smart_blocks estimate one from the layer.
    info.width = 0, info.height = 0, info.resolution = doc_.resolution;
  }
  if (result) {
    // The id is taken over the bytes that go into the file, after any conversion, so different
    // converted output gets a different id.
    info.id = id_with_contents(contents, written);
    if (native) out_.nested[info.id] = native;
    // One file record serves all layers with this id, whether it waits in to_write or already sits
    // in a retained block.
    const bool listed = std::any_of(out_.to_write.begin(), out_.to_write.end(), [&](const linked::LinkedFile& f) { return f.id == info.id; });
    if (!out_.stored_ids.contains(info.id) && !listed)
      out_.to_write.push_back(linked::LinkedFile{info.id, embedded_name, std::vector<std::uint8_t>(written.begin(), written.end())});
    result = info;
  }
  out_.embed_cache[cache_key] = result;
  return result;
}

// Looks for the source where it is cheapest to get: a native document still in memory, then files
// waiting to be written, then the retained blocks, and last the records copied under a derived id.
std::optional<std::pair<Surface, Rect>> SmartExport::rendered_contents(const std::string& id) {
  if (const auto hit = out_.render_cache.find(id); hit != out_.render_cache.end()) return hit->second;
  std::optional<std::pair<Surface, Rect>> rendered;
  const auto import_and_render = [&](std::string_view name, std::span<const std::uint8_t> bytes) -> std::optional<std::pair<Surface, Rect>> {
    auto imported = io::import(name, bytes, ImportOptions{});
    if (!imported) return std::nullopt;
    return render_document(imported->document, format_);
  };
  if (const auto n = out_.nested.find(id); n != out_.nested.end()) {
    rendered = render_document(*n->second, format_);
  } else if (const auto f = std::find_if(out_.to_write.begin(), out_.to_write.end(), [&](const linked::LinkedFile& x) { return x.id == id; });
             f != out_.to_write.end()) {
    rendered = import_and_render(f->name, f->data);
  } else if (auto kept = linked::find_linked_file(doc_.metadata, id)) {
    rendered = import_and_render(kept->name, kept->data);
  } else {
    for (const auto& [key, copy] : out_.copied) {
      if (rendered) break;
      for (linked::LinkedFile& file : linked::parse_linked_files(copy.record))
        if (file.id == id) {
          rendered = import_and_render(file.name, file.data);
          break;
        }
    }
  }
  // A failed render is stored too, so later layers with the same source don't repeat the import.
  out_.render_cache[id] = rendered;
  return rendered;
}

// Re-renders the placed source for the filter effects item of a rebuilt placement. Failing here
// doesn't undo the placement: it adds warnings, and the layer stays a smart object.
void SmartExport::filter_mask_item(const Layer& layer, const SmartObject& smart, const std::string& source_id,
                                   const std::string& instance_id, std::vector<std::string>& local) {
  Rect area{0, 0, static_cast<std::int32_t>(doc_.width), static_cast<std::int32_t>(doc_.height)};
  // The area covers the canvas and whatever the layer shows beyond it. An 800 by 600 canvas with
  // cache bounds from (-50,-20) to (400,300) gives (-50,-20) to (800,600).
  if (smart.cache)
    if (const Rect b = smart.cache->content_bounds(); !b.is_empty())
      area = Rect{std::min(area.x0, b.x0), std::min(area.y0, b.y0), std::max(area.x1, b.x1), std::max(area.y1, b.y1)};
  bool made = false;
  const auto contents = rendered_contents(source_id);
  if (!smart.stack_mode && contents) {
    const auto& [surface, rect] = *contents;
    auto placed = smart.perspective ? warp::place_source_projective(surface, rect, *smart.perspective, smart.warp)
                                    : warp::place_source(surface, rect, smart.transform, smart.warp);
    if (!placed) {
      local.push_back("smart filter mask was not re-rendered for PSD export (" + placed.error().message() + ")");
    } else {
      // There are three outcomes: an error, an empty optional when there is no item to write, and
      // an item. The last alone counts as made.
      auto item = smart_map::feid_item(instance_id, *placed, smart.filter_mask ? &smart.filter_mask->surface : nullptr, area, format_);
      if (!item) {
        local.push_back("smart filter mask was not re-rendered for PSD export (" + item.error() + ")");
      } else if (*item) {
        out_.new_fx.push_back(std::move(**item));
        made = true;
      }
    }
  }
  if (!made && smart.filter_mask) warnings_.push_back("layer \"" + layer.name + "\": the smart filter mask was not written to PSD");
}

// Replaces the placement blocks in one layer's block list. The stages run in order because each
// relies on the one before: the retained placement, the source, the choice of instance id, then
// reuse or rebuild. The early returns are a placement that can't be parsed, a source that can't be
// had, and an unchanged placement kept byte for byte.
void SmartExport::smart_blocks(const Layer& layer, const SmartObject& smart, std::vector<TaggedBlock>& list) {
  // 1. The retained placement.
  std::optional<smart_map::Placed> placement;
  if (smart.psd_raw) {
    placement = smart_map::parse_sold(*smart.psd_raw);
    if (!placement) {
      // An unparsed placement doesn't reveal which source it needs, so dropping unused source
      // files is switched off for the whole export.
      out_.prune = false;
      const psd::Bytes& raw = *smart.psd_raw;
      // The raw bytes begin with their own signature, which tells the block they came from;
      // without a known one, the first placement block found is taken.
      const bool sold = raw.size() >= 4 && std::memcmp(raw.data(), "soLD", 4) == 0;
      const bool plld = raw.size() >= 4 && std::memcmp(raw.data(), "plcL", 4) == 0;
      const auto at = sold ? first_block_with_keys({"SoLd", "SoLE"}, list)
                      : plld ? first_block_with_keys({"PlLd"}, list)
                             : first_block_with_keys({"SoLd", "PlLd", "SoLE"}, list);
      if (at) {
        list[*at].data = raw;
        list[*at].padding.reset();
      } else {
        list.push_back(TaggedBlock{psd::code("8BIM"), psd::code(plld ? "PlLd" : "SoLd"), raw, std::nullopt});
      }
      return;
    }
  }
  // 2. The source.
  SourceResult result;
  if (const auto* e = std::get_if<SmartEmbedded>(&smart.source.value)) {
    result = embed(smart.contents_id, e->file_name, *e->blob, true);
  } else {
    const std::string& path = std::get<SmartLinked>(smart.source.value).path;
    // A linked path is either the id of a record inside the PSD or a path on disk. It counts as a
    // record id if a retained block holds it or the stored placement names it.
    const bool internal = out_.stored_ids.contains(path) || (placement && placement->source_id == path);
    if (internal) {
      SmartSourceInfo info;
      std::optional<std::pair<double, double>> size;
      // The stored size comes first because the stored transform is relative to it; then the
      // source's own geometry is tried, and last the estimate from the cache.
      if (placement && placement->source_id == path) size = smart_map::stored_size(placement->descriptor);
      if (size) {
        info.width = size->first, info.height = size->second, info.resolution = doc_.resolution;
      } else if (auto kept = linked::find_linked_file(doc_.metadata, path); kept && source_geometry(kept->name, kept->data)) {
        const auto g = *source_geometry(kept->name, kept->data);
        info.width = g[0], info.height = g[1], info.resolution = g[2];
      } else {
        const auto s = size_from_layer(smart);
        info.width = s.first, info.height = s.second, info.resolution = doc_.resolution;
      }
      // Layers the constructor passed over can still claim the record here, if no one has yet.
      const auto [first, fresh] = out_.first_contents.try_emplace(path, smart.contents_id);
      if (!path.empty() && first->second != smart.contents_id) {
        // The same linked record now carries other contents: a copy under a derived id.
        const std::string derived = id_with_contents(smart.contents_id, std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
        // Keyed by path and contents id, so several layers with the same changed contents share
        // one copy.
        const std::pair<std::string, std::uint64_t> copy_key{path, smart.contents_id.value};
        bool copied = out_.copied.contains(copy_key);
        for (const PsdGlobalBlock& b : out_.retained) {
          if (copied) break;
          if (!b.data || !linked::is_linked_key(b.key)) continue;
          for (const linked::RawRecord& r : linked::split_items(*b.data)) {
            if (!r.id || *r.id != path || r.bytes.size() < 8) continue;
            std::uint64_t len = 0;
            // The record opens with an 8-byte big-endian length that excludes itself, followed by
            // the body.
            for (int i = 0; i < 8; ++i) len = (len << 8) | r.bytes[static_cast<std::size_t>(i)];
            // The body has eight bytes before its one-byte id length, which puts that byte at
            // offset 16 of the record.
            const std::size_t old_n = r.bytes.size() > 16 ? r.bytes[16] : 0;
            // The new id must fit a one-byte length, and the old id must end within the body, or
            // the splice below would start past its end.
            if (r.bytes.size() < len + 8 || len < 9 || derived.size() > 255 || len < 9 + old_n) continue;
            const std::span<const std::uint8_t> body = r.bytes.subspan(8, len);
            // Rebuilds the body around the new id: the eight leading bytes, the new length and id,
            // then everything after the old id. With an old id of 36 bytes, the tail starts at
            // offset 45.
            std::vector<std::uint8_t> fresh_body(body.begin(), body.begin() + 8);
            fresh_body.push_back(static_cast<std::uint8_t>(derived.size()));
            fresh_body.insert(fresh_body.end(), derived.begin(), derived.end());
            fresh_body.insert(fresh_body.end(), body.begin() + static_cast<std::ptrdiff_t>(9 + old_n), body.end());
            std::vector<std::uint8_t> record;
            // The length is written again because the new id may differ in length, and before the
            // padding, which it doesn't count: a 46-byte body makes 54 bytes and is then padded to
            // 56.
            psd::put_be(record, fresh_body.size(), 8);
            record.insert(record.end(), fresh_body.begin(), fresh_body.end());
            while (record.size() % 4) record.push_back(0);
            out_.copied[copy_key] = SmartOut::Copied{b.signature, b.key, std::move(record)};
            copied = true;
            break;
          }
        }
        if (copied) {
          info.id = derived;
          result = info;
        } else {
          // Without a copy, the layer would show the contents of another layer's record, so it
          // becomes pixels instead.
          result = std::unexpected("the linked source " + path + " has no readable record to copy independently");
        }
      } else {
        info.id = path;
        result = info;
      }
    } else {
      // From here the path names a file on disk. It is read now and embedded, because the output
      // holds no links to outside files.
      auto read = reader_ ? reader_(path) : read_linked_file(path);
      if (!read) {
        result = std::unexpected("the linked file " + path + " can't be read: " + read.error());
      } else {
        // Both separators are accepted, so a path saved on Windows gives the bare file name on
        // other platforms as well.
        const std::size_t cut = path.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        warnings_.push_back("the linked smart object " + name + " was embedded (PSD export keeps no external links)");
        result = embed(smart.contents_id, name, *read, false);
      }
    }
  }
  // 3. Contents that can't be had: pixels.
  if (!result) {
    // All placement blocks go, since a leftover one would still declare the layer a smart object
    // without a usable source.
    std::erase_if(list, smart_key);
    warnings_.push_back("layer \"" + layer.name + "\": smart object written as pixels (" + result.error() + ")");
    return;
  }
  const SmartSourceInfo& source = *result;
  // Recorded after the pixel fallback has returned, so a source needed by no remaining smart
  // object can be pruned in global_blocks.
  out_.used_ids.insert(source.id);
  // 5. The placement compared with the layer.
  const bool has_filters = !smart.smart_filters.empty();
  smart_map::FilterStack stack{smart.smart_filters, smart.filters_enabled, smart.filter_mask ? smart.filter_mask->enabled : true,
                               smart.filter_mask ? smart.filter_mask->linked : false};
  std::string instance;
  bool rebuild_with_placement = false;
  if (placement && placement->source_id == source.id) {
    const smart_map::FilterStack stored = placement->filters.value_or(smart_map::FilterStack{});
    // The stored bytes may be reused just when they still describe the layer; a difference in
    // transform, warp, filter settings or mask forces a rebuild.
    bool equal = placement->transform == smart.transform &&
                 blocks::parse_placed_warp("SoLd", *smart.psd_raw) == smart.warp &&
                 stored.filters_enabled == stack.filters_enabled && stored.mask_enabled == stack.mask_enabled &&
                 stored.mask_linked == stack.mask_linked && stored.filters == smart.smart_filters;
    // The mask pixels live in a separate effects item found by the placed id. No item matches a
    // layer without a mask, and an item that can't be read counts as a difference.
    if (equal && has_filters) {
      const auto item = std::find_if(out_.retained_fx.begin(), out_.retained_fx.end(),
                                     [&](const psd::FilterEffectsItem& i) { return i.id == placement->placed_id; });
      if (item == out_.retained_fx.end()) {
        equal = !smart.filter_mask;
      } else if (auto mask = smart_map::mask_from_item(*item, mask_sample_, stored); !mask) {
        equal = false;
      } else {
        equal = *mask ? (smart.filter_mask && **mask == *smart.filter_mask) : !smart.filter_mask;
      }
    }
    const auto contents_owner = out_.contents_owners.find(smart.contents_id);
    const auto instance_owner = out_.instance_owners.find(placement->placed_id);
    // A placement stored without a placed id may stay that way for its owner while nothing
    // changed; any other case needs a real id.
    if (placement->placed_id.empty() && equal && contents_owner != out_.contents_owners.end() && contents_owner->second == layer.id) {
      instance.clear();
    } else if (instance_owner != out_.instance_owners.end() && instance_owner->second == layer.id &&
               !out_.issued.contains(placement->placed_id)) {
      // The owner keeps its id even when the placement is rebuilt; a duplicate of the layer falls
      // through to a fresh one.
      instance = placement->placed_id;
      out_.issued.insert(instance);
    } else {
      instance = instance_id_for(source.id, layer.id);
    }
    if (instance == placement->placed_id && equal) {
      // SoLd is preferred over SoLE if both are present, matching the choice made for a rebuilt
      // placement.
      const auto at = first_block_with_keys({"SoLd"}, list) ? first_block_with_keys({"SoLd"}, list) : first_block_with_keys({"SoLE"}, list);
      if (at) {
        list[*at].data = *smart.psd_raw;
        list[*at].padding.reset();
      } else {
        list.push_back(TaggedBlock{psd::code("8BIM"), psd::code("SoLd"), *smart.psd_raw, std::nullopt});
      }
      // The retained effects item belongs to this placement, and global_blocks drops the items not
      // listed here.
      if (has_filters) out_.kept_fx.insert(instance);
      return;
    }
    rebuild_with_placement = true;
  } else {
    instance = instance_id_for(source.id, layer.id);
  }
  // 6. Rebuild.
  std::vector<std::string> local;
  smart_map::SmartPlacement p;
  std::optional<std::pair<double, double>> size;
  if (rebuild_with_placement) size = smart_map::stored_size(placement->descriptor);
  if (!size) size = std::pair{source.width, source.height};
  // Catches the zero size from embed as well as NaN; the placement needs a positive size to relate
  // the source to its corners.
  if (!(size->first > 0) || !(size->second > 0)) size = size_from_layer(smart);
  if (has_filters) p.filter_fx = smart_map::filter_fx(stack, layer.name, local);
  p.source_id = source.id;
  p.placed_id = instance;
  p.transform = smart.transform;
  p.perspective = smart.perspective;
  p.width = size->first;
  p.height = size->second;
  p.resolution = source.resolution;
  p.warp = smart.warp;
  // The old descriptor is passed along if the source is the same; with another source, the
  // placement is built from p alone.
  psd::Bytes sold = smart_map::sold_bytes(rebuild_with_placement ? &placement->descriptor : nullptr, p, local);
  psd::Bytes plld = smart_map::plld_bytes(p, local);
  // Drops a message that directly follows an identical one; repeats further apart stay.
  local.erase(std::unique(local.begin(), local.end()), local.end());
  // SoLE is kept only when the same source is being rebuilt and the list has no SoLd; in all other
  // cases the key is SoLd.
  const bool soe = rebuild_with_placement && first_block_with_keys({"SoLE"}, list) && !first_block_with_keys({"SoLd"}, list);
  const psd::Code chosen = psd::code(soe ? "SoLE" : "SoLd");
  // Removing the other key keeps the list from holding two placements that disagree.
  std::erase_if(list, [&](const TaggedBlock& b) { return (b.key == psd::code("SoLd") || b.key == psd::code("SoLE")) && b.key != chosen; });
  // Searches afresh on each call, because inserting PlLd below shifts the index of the block that
  // follows it.
  const auto chosen_at = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].key == chosen) return i;
    return std::nullopt;
  };
  if (const auto at = first_block_with_keys({"PlLd"}, list)) {
    list[*at].data = std::move(plld);
    list[*at].padding.reset();
  } else if (const auto c = chosen_at()) {
    // A new PlLd goes directly before the existing placement block.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*c), TaggedBlock{psd::code("8BIM"), psd::code("PlLd"), std::move(plld), std::nullopt});
  } else {
    list.push_back(TaggedBlock{psd::code("8BIM"), psd::code("PlLd"), std::move(plld), std::nullopt});
  }
  if (const auto c = chosen_at()) {
    list[*c].data = std::move(sold);
    list[*c].padding.reset();
  } else {
    list.push_back(TaggedBlock{psd::code("8BIM"), chosen, std::move(sold), std::nullopt});
  }
  // Runs last because the effects item is filed under the instance id settled above, and its
  // warnings join those of the rebuild.
  if (has_filters) filter_mask_item(layer, smart, source.id, instance, local);
  // Messages that already start with "layer " name their layer and are passed on unchanged.
  for (std::string& w : local) warnings_.push_back(w.starts_with("layer ") ? std::move(w) : "layer \"" + layer.name + "\": " + w);
}

// Applies the collected state to the retained blocks, keeping their order and appending new blocks
// at the end. It changes none of the shared state, so it reports just what the earlier
// smart_blocks calls gathered.
std::vector<PsdGlobalBlock> SmartExport::global_blocks(std::vector<PsdGlobalBlock> list) const {
  std::vector<PsdGlobalBlock> out;
  bool files_taken = false, fx_taken = false;
  const auto keep = [this](std::string_view id) { return out_.keep(id); };
  for (PsdGlobalBlock& b : list) {
    if (b.data && linked::is_linked_key(b.key)) {
      // Only the first lnk2 block receives the new files; other linked blocks are merely pruned,
      // or each file would be written several times.
      const bool first_lnk2 = key_eq(b.key, "lnk2") && !files_taken;
      if (first_lnk2) files_taken = true;
      const auto rebuilt = linked::rebuild_block(*b.data, keep, first_lnk2 ? std::span<const linked::LinkedFile>(out_.to_write)
                                                                           : std::span<const linked::LinkedFile>{});
      // An empty result means that no record is left and the block disappears; no result at all
      // leaves the block as it was.
      if (rebuilt && rebuilt->empty()) continue;
      if (rebuilt) b.data = make_shared_bytes(std::move(*rebuilt));
    } else if (b.data && (key_eq(b.key, "FEid") || key_eq(b.key, "FXid"))) {
      if (auto fx = psd::FilterEffects::parse(*b.data)) {
        const std::size_t before = fx->items.size();
        // Items of rebuilt placements are dropped here too, since their replacements arrive
        // through new_fx.
        std::erase_if(fx->items, [&](const psd::FilterEffectsItem& i) { return !out_.kept_fx.contains(i.id); });
        const bool removed = fx->items.size() != before;
        bool added = false;
        // The first effects block that can be parsed takes the new items; one that can't is passed
        // through and leaves fx_taken unset.
        if (!fx_taken) {
          fx_taken = true;
          for (const psd::FilterEffectsItem& i : out_.new_fx) fx->items.push_back(i), added = true;
        }
        // An untouched block is passed on without being encoded again, so its bytes stay the same.
        if (!removed && !added) {
          out.push_back(std::move(b));
          continue;
        }
        if (fx->items.empty()) continue;
        psd::Bytes bytes = fx->to_bytes();
        while (bytes.size() % 4) bytes.push_back(0);
        b.data = make_shared_bytes(std::move(bytes));
      }
    }
    out.push_back(std::move(b));
  }
  // No lnk2 block was there to take the new files, so one is created for them.
  if (!out_.to_write.empty() && !files_taken) {
    psd::Bytes bytes;
    for (const linked::LinkedFile& f : out_.to_write) {
      const psd::Bytes record = linked::encode_linked_file(f);
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    out.push_back(PsdGlobalBlock{four("8BIM"), four("lnk2"), make_shared_bytes(std::move(bytes))});
  }
  // A copied record returns to the kind of block it came from. If pruning has removed that block,
  // a new one is made with the same signature and key; the records are padded to four bytes, so
  // they can be joined directly.
  for (const auto& [key, copy] : out_.copied) {
    const auto at = std::find_if(out.begin(), out.end(), [&](const PsdGlobalBlock& b) { return b.signature == copy.signature && b.key == copy.key; });
    if (at != out.end()) {
      psd::Bytes bytes = at->data ? *at->data : psd::Bytes{};
      bytes.insert(bytes.end(), copy.record.begin(), copy.record.end());
      at->data = make_shared_bytes(std::move(bytes));
    } else {
      out.push_back(PsdGlobalBlock{copy.signature, copy.key, make_shared_bytes(copy.record)});
    }
  }
  // Reached when no readable effects block existed to take the new items.
  if (!out_.new_fx.empty() && !fx_taken) {
    psd::FilterEffects fx;
    fx.version = 3;
    fx.items = out_.new_fx;
    psd::Bytes bytes = fx.to_bytes();
    while (bytes.size() % 4) bytes.push_back(0);
    out.push_back(PsdGlobalBlock{four("8BIM"), four("FEid"), make_shared_bytes(std::move(bytes))});
    // A new FEid block is accompanied by an FMsk block, unless the document already has one.
    if (std::none_of(out.begin(), out.end(), [](const PsdGlobalBlock& b) { return key_eq(b.key, "FMsk"); }))
      out.push_back(PsdGlobalBlock{four("8BIM"), four("FMsk"), make_shared_bytes({0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x32})});
  }
  return out;
}

}  // namespace brevanto::io::psd_export
