// The SVG row: SVG text, a file named .svg that holds no flat image (a PNG misnamed .svg
// opens as PNG), and gzip-compressed .svgz files; read only, and not written by the
// export door (an svg target is an unknown format there).
#include "io/document_format.hpp"
#include "io/import.hpp"
#include "io/svg/svg.hpp"

namespace brevanto::io::svg {

namespace {

constexpr std::string_view kListed[] = {"svg", "svgz"};

bool probe(const ImportCandidate& file) {
  using namespace std::string_view_literals;
  return svg::is_svg(file.bytes()) || (file.has_extension("svg") && !file.flat()) ||
         (file.has_extension("svgz") && file.starts_with("\x1F\x8B"sv));
}

std::expected<ImportResult, IoError> read(std::string_view name, std::span<const std::uint8_t> bytes,
                                          const ImportOptions& options) {
  return svg::import_svg_with_group_depth(name, bytes, options.svg_group_depth);
}

}  // namespace

extern const DocumentFormatRow row{.id = "svg",
                                   .probe = probe,
                                   .import = read,
                                   .caps = {.reads = true, .writes = false},
                                   .dialog = {"SVG", kListed, 220, 3, 0}};

}  // namespace brevanto::io::svg
