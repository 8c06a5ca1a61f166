// Smart objects on PSD export: each smart-object layer becomes a placed layer ("SoLd" or
// "SoLE" with the placement, a legacy "PlLd"), its contents a record of the document's
// linked-file blocks, and the mask of its smart filters an item of the filter-effects block.
// A smart object read from a PSD file and left untouched gives back its blocks byte for
// byte; one whose contents can't be had is written as pixels with a warning. Native
// documents placed as smart objects are written as nested PSB files, at most 8 levels deep.
//
// Linked files outside the document are read through the bounded reader of named files
// (file_cmds::read_input_file: regular files only, refused before a byte is read otherwise,
// at most 1 GiB), with the session's read roots when the caller hands over a reader.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/ids.hpp"
#include "io/psd/linked.hpp"
#include "io/psd/psd_export.hpp"
#include "psd/filter_effects.hpp"
#include "psd/tagged.hpp"
#include "raster/surface.hpp"

namespace brevanto::io::psd_export {

// The bounded reader of named files without read roots.
std::expected<std::vector<std::uint8_t>, std::string> read_linked_file(std::string_view path);

// The contents of a smart object as written: their id, size and resolution.
struct SmartSourceInfo {
  std::string id;
  double width = 0.0;
  double height = 0.0;
  double resolution = 72.0;
};
using SourceResult = std::expected<SmartSourceInfo, std::string>;

// The width and height of the contents under the layer's cached render, at least 1 each.
std::pair<double, double> size_from_layer(const SmartObject& smart);
// Width, height and resolution of contents bytes, or why they can't be read.
std::expected<std::array<double, 3>, std::string> source_geometry(std::string_view name, std::span<const std::uint8_t> bytes);

// The smart-object output state of one export.
struct SmartOut {
  std::vector<PsdGlobalBlock> retained;               // the document's global blocks
  std::vector<linked::LinkedFile> to_write;           // new linked-file records
  std::vector<psd::FilterEffectsItem> retained_fx;    // items of the kept "FEid"/"FXid" blocks
  std::vector<psd::FilterEffectsItem> new_fx;         // items made for smart-filter masks
  std::set<std::string> stored_ids;                   // ids of the kept linked-file records
  std::set<std::string> used_ids;                     // source ids written by the layers
  std::map<std::pair<std::uint64_t, std::string>, SourceResult> embed_cache;  // (contents, digest)
  std::set<std::string> issued;                       // instance ids given out
  std::unordered_map<std::string, LayerId> instance_owners;
  std::unordered_map<SmartContentsId, LayerId> contents_owners;
  std::unordered_map<std::string, SmartContentsId> first_contents;
  std::map<std::string, std::shared_ptr<const Document>> nested;  // source id -> native contents
  std::map<std::string, std::optional<std::pair<Surface, Rect>>> render_cache;  // source id -> contents, rectangle
  std::set<std::string> kept_fx;                      // instance ids whose kept items stay
  struct Copied {
    std::array<std::uint8_t, 4> signature{};
    std::array<std::uint8_t, 4> key{};
    std::vector<std::uint8_t> record;
  };
  std::map<std::pair<std::string, std::uint64_t>, Copied> copied;  // (linked id, contents id)
  unsigned depth = 0;
  bool prune = true;

  // Whether a kept linked-file record with this id stays.
  bool keep(std::string_view id) const;
};

// The smart-object step of one export.
class SmartExport {
 public:
  SmartExport(const Document& doc, PixelFormat format, SampleType mask_sample, std::vector<std::string>& warnings,
              unsigned depth, LinkedReader reader, bool psb);

  // The blocks of a smart-object layer: the retained list edited in place.
  void smart_blocks(const Layer& layer, const SmartObject& smart, std::vector<psd::TaggedBlock>& list);
  // The document's global blocks with the linked-file and filter-effects blocks brought up
  // to date and the new ones added.
  std::vector<PsdGlobalBlock> global_blocks(std::vector<PsdGlobalBlock> list) const;

  const SmartOut& state() const { return out_; }

 private:
  SourceResult embed(SmartContentsId contents, std::string_view name, std::span<const std::uint8_t> bytes, bool document_bytes);
  std::optional<std::pair<Surface, Rect>> rendered_contents(const std::string& id);
  void filter_mask_item(const Layer& layer, const SmartObject& smart, const std::string& source_id,
                        const std::string& instance_id, std::vector<std::string>& local);
  std::string instance_id_for(const std::string& source_id, LayerId layer);

  const Document& doc_;
  PixelFormat format_;
  SampleType mask_sample_;
  std::vector<std::string>& warnings_;
  LinkedReader reader_;
  bool psb_;
  SmartOut out_;
  std::map<std::pair<const std::uint8_t*, std::size_t>, std::string> digests_;  // of the document's blobs
};

}  // namespace brevanto::io::psd_export
