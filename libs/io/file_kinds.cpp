#include "io/file_kinds.hpp"

#include <algorithm>

#include "io/export.hpp"

namespace brevanto::io {

namespace {

using Ext = std::string_view;
using codecs::Format;

constexpr Ext kNative[] = {"qvelt"};
constexpr Ext kPdn[] = {"pdn"};
constexpr Ext kOra[] = {"ora"};
constexpr Ext kPsdListed[] = {"psd", "psb", "psdt"};
constexpr Ext kPsdSaved[] = {"psd", "psb"};
constexpr Ext kPng[] = {"png"};
constexpr Ext kJpeg[] = {"jpg", "jpeg"};
constexpr Ext kJpegSaved[] = {"jpg"};
constexpr Ext kTiff[] = {"tif", "tiff"};
constexpr Ext kTiffSaved[] = {"tif"};
constexpr Ext kWebP[] = {"webp"};
constexpr Ext kGif[] = {"gif"};
constexpr Ext kBmp[] = {"bmp"};
constexpr Ext kTga[] = {"tga"};
constexpr Ext kIco[] = {"ico"};
constexpr Ext kQoi[] = {"qoi"};
constexpr Ext kExr[] = {"exr"};
constexpr Ext kHdr[] = {"hdr"};
constexpr Ext kPnm[] = {"pbm", "pgm", "ppm", "pam", "pfm"};
constexpr Ext kFits[] = {"fits", "fit", "fts"};
constexpr Ext kFitsSaved[] = {"fits", "fit"};
constexpr Ext kHeif[] = {"heic", "heif", "hif"};
constexpr Ext kRaw[] = {"dng", "cr2", "cr3", "nef", "nrw", "arw", "pef", "orf", "rw2", "raf"};
constexpr Ext kBrushes[] = {"abr"};
constexpr Ext kGradients[] = {"grd"};
constexpr Ext kSvg[] = {"svg", "svgz"};
constexpr Ext kAco[] = {"aco"};
constexpr Ext kAse[] = {"ase"};
constexpr Ext kShortcuts[] = {"kys"};
constexpr Ext kAffinity[] = {"af", "afdesign", "afphoto", "afpub"};

// In the order of the "All Formats" list. Brushes, gradients, swatches and shortcuts are
// opened by the interface itself, not by the import door.
const FileKind kKinds[] = {
    {"Brevanto", kNative, 1, 2, kNative, {}},
    {"Paint.NET", kPdn, 4, 0, {}, {}},
    {"OpenRaster", kOra, 2, 3, kOra, {}},
    {"PSD Document", kPsdListed, 0, 1, kPsdSaved, {}},
    {"PNG", kPng, 0, 4, kPng, Format::Png},
    {"JPEG", kJpeg, 0, 5, kJpegSaved, Format::Jpeg},
    {"TIFF", kTiff, 0, 7, kTiffSaved, Format::Tiff},
    {"WebP", kWebP, 0, 6, kWebP, Format::WebP},
    {"GIF", kGif, 0, 0, {}, Format::Gif},
    {"BMP", kBmp, 0, 0, {}, Format::Bmp},
    {"Targa", kTga, 0, 8, kTga, Format::Tga},
    {"ICO", kIco, 0, 0, {}, Format::Ico},
    {"QOI", kQoi, 0, 0, {}, Format::Qoi},
    {"OpenEXR", kExr, 0, 9, kExr, Format::OpenExr},
    {"Radiance HDR", kHdr, 0, 0, {}, Format::Hdr},
    {"Netpbm", kPnm, 0, 0, {}, Format::Pnm},
    {"FITS", kFits, 0, 10, kFitsSaved, Format::Fits},
    {"HEIF", kHeif, 0, 0, {}, Format::Heif},
    {"Camera Raw", kRaw, 0, 0, {}, {}},
    {"Brushes", kBrushes, 0, 0, {}, {}},
    {"Gradients", kGradients, 0, 0, {}, {}},
    {"SVG", kSvg, 3, 0, {}, {}},
    {"Color Swatches", kAco, 0, 0, {}, {}},
    {"Swatch Exchange", kAse, 0, 0, {}, {}},
    {"Keyboard Shortcuts", kShortcuts, 0, 0, {}, {}},
    {"Affinity", kAffinity, 0, 0, {}, {}},
};

// The kinds with a non-zero position, ordered by it, as filters with their extensions.
template <class Position, class Extensions>
std::vector<KindFilter> filters_by(Position position, Extensions extensions) {
  std::vector<const FileKind*> chosen;
  for (const FileKind& k : kKinds)
    if (position(k) != 0) chosen.push_back(&k);
  std::sort(chosen.begin(), chosen.end(),
            [&](const FileKind* a, const FileKind* b) { return position(*a) < position(*b); });
  std::vector<KindFilter> out;
  for (const FileKind* k : chosen) {
    const auto exts = extensions(*k);
    out.push_back({k->label, {exts.begin(), exts.end()}});
  }
  return out;
}

}  // namespace

std::span<const FileKind> file_kinds() {
  return kKinds;
}

std::vector<std::string_view> all_listed_extensions() {
  std::vector<std::string_view> out;
  for (const FileKind& k : kKinds) out.insert(out.end(), k.listed.begin(), k.listed.end());
  return out;
}

std::vector<KindFilter> open_kind_filters() {
  return filters_by([](const FileKind& k) { return k.open_filter; },
                    [](const FileKind& k) { return k.listed; });
}

// Only the extensions the export door writes in this build, so a kind whose writer is
// not built is not offered.
std::vector<KindFilter> save_kind_filters() {
  std::vector<KindFilter> out = filters_by([](const FileKind& k) { return k.save_filter; },
                                           [](const FileKind& k) { return k.saved; });
  for (KindFilter& f : out) std::erase_if(f.extensions, [](std::string_view ext) { return !writes(ext); });
  std::erase_if(out, [](const KindFilter& f) { return f.extensions.empty(); });
  return out;
}

}  // namespace brevanto::io
