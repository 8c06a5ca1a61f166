#include "raw/identify.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "raw/error.hpp"

namespace brevanto::raw {

namespace {

bool at(std::span<const std::uint8_t> b, std::size_t pos, std::string_view s) {
  return b.size() >= pos + s.size() && std::memcmp(b.data() + pos, s.data(), s.size()) == 0;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string first_make(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds) {
  for (const tiff::Ifd& ifd : ifds)
    if (auto m = t.tag_ascii(ifd.entries, 271)) return upper(*m);
  return {};
}

// A first directory the structure reader refuses (an entry count of 0 or over its limit)
// may still carry the DNGVersion tag among the entries the file holds. Such a file is a
// DNG, identified as one so that the DNG decoder refuses it with its own reason instead of
// the flat TIFF reader sending it back to the raw decoder. The scan reads only entries
// that lie inside the file.
bool dng_tag_in_refused_first_ifd(const tiff::Tiff& t) {
  if (t.ifd_at(t.first_ifd())) return false;
  const auto n = t.read(t.first_ifd(), 2);
  if (!n) return false;
  for (std::uint64_t k = 0; k < *n; ++k) {
    const auto tag = t.read(t.first_ifd() + 2 + 12 * k, 2);
    if (!tag) break;
    if (*tag == 50706) return true;
  }
  return false;
}

}  // namespace

bool tiff_signature(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  return at(b, 0, "MM\0*"sv) || at(b, 0, "MMOR") || at(b, 0, "II*\0"sv) || at(b, 0, "IIU\0"sv) || at(b, 0, "IIRO") ||
         at(b, 0, "IIRS");
}

namespace tiffep {
bool is_sony_non_cfa(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds) {
  bool tag = false, sony = false;
  for (const tiff::Ifd& ifd : ifds) {
    tag = tag || tiff::find(ifd.entries, 28672) != nullptr;
    if (auto m = t.tag_ascii(ifd.entries, 271)) sony = sony || upper(*m).starts_with("SONY");
  }
  return tag && sony;
}
}  // namespace tiffep

std::uint8_t identify(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (b.size() >= 12 && at(b, 4, "ftypcrx ")) return kCr3;
  if (b.size() >= 15 && at(b, 0, "FUJIFILMCCD-RAW")) return kRaf;
  if (b.size() < 4 || !tiff_signature(b)) return kNotRaw;
  if (b.size() < 8) return kNotRaw;
  if (at(b, 0, "IIU\0"sv)) return kRw2;
  if (at(b, 0, "IIRO") || at(b, 0, "IIRS") || at(b, 0, "MMOR")) return kOrf;
  if (b.size() >= 11 && b[8] == 'C' && b[9] == 'R' && b[10] == 2) return kCr2;
  const auto t = tiff::Tiff::over(b);
  if (!t) return kNotRaw;
  const std::vector<tiff::Ifd> ifds = t->all_ifds();
  for (const tiff::Ifd& ifd : ifds)
    if (tiff::find(ifd.entries, 50706)) return kDng;
  if (dng_tag_in_refused_first_ifd(*t)) return kDng;
  bool raw = false;
  for (const tiff::Ifd& ifd : ifds) {
    const tiff::Entry* e = tiff::find(ifd.entries, 262);
    const auto v = e ? t->uint(*e, 0) : std::nullopt;
    if (v && (*v == 32803 || *v == 34892)) {
      raw = true;
      break;
    }
  }
  if (!raw) return tiffep::is_sony_non_cfa(*t, ifds) ? kArw : kNotRaw;
  const std::string make = first_make(*t, ifds);
  if (make.starts_with("NIKON")) return kNef;
  if (make.starts_with("SONY")) return kArw;
  if (make.starts_with("PENTAX") || make.starts_with("RICOH")) return kPef;
  if (make.starts_with("OLYMPUS") || make.starts_with("OM DIGITAL")) return kOrf;
  return kTiffEp;
}

}  // namespace brevanto::raw
