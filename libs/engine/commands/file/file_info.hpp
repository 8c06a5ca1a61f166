// File Info: the document's descriptive metadata (title, author, description, keywords,
// copyright) kept in its XMP packet, edited as text with a few search-and-replace
// routines, and the read-only camera data of its EXIF block (else of the packet).
//
// Elements and attributes are found by their qualified names; a changed property is
// removed wherever it stands and written anew in a fresh rdf:Description inserted before
// the packet's closing RDF tag. That tag is found by the RDF namespace, whatever prefix the
// packet binds it to. A packet that holds no RDF element cannot be edited safely: the write
// is refused and the packet kept (only a document without a packet, or with blank text,
// gets the fresh packet). A value holding a control character other than tab, line feed and
// carriage return is refused with the field's name, since XML cannot carry it.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/file/file_cmds.hpp"

namespace brevanto::file_cmds {

struct FileInfoParams {
  static constexpr std::string_view kNote =
      R"((no keys: read; the result also has read-only "camera":{"make","model","dateTaken","exposure","fNumber","iso","focalLength","focalLength35mm","lens"}, present keys only))";
  std::optional<json::Value> title;
  std::optional<json::Value> author;
  std::optional<json::Value> author_title;
  std::optional<json::Value> description;
  std::optional<json::Value> keywords;
  std::optional<json::Value> copyright;
  std::optional<json::Value> copyright_status;
  std::optional<json::Value> copyright_url;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "title", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.title);
    v.opt(
        commands::Param{
            .key = "author", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.author);
    v.opt(commands::Param{.key = "authorTitle",
                          .shown = "str?",
                          .bare = true,
                          .takes = record::json_type::string},
          self.author_title);
    v.opt(commands::Param{.key = "description",
                          .shown = "str?",
                          .bare = true,
                          .takes = record::json_type::string},
          self.description);
    v.opt(commands::Param{.key = "keywords",
                          .shown = R"([str]|"a; b"?)",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.keywords);
    v.opt(
        commands::Param{
            .key = "copyright", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.copyright);
    v.opt(commands::Param{.key = "copyrightStatus",
                          .shown = R"("unknown|copyrighted|publicDomain"?)",
                          .bare = true,
                          .takes = record::json_type::string},
          self.copyright_status);
    v.opt(commands::Param{.key = "copyrightUrl",
                          .shown = "str?",
                          .bare = true,
                          .takes = record::json_type::string},
          self.copyright_url);
  }
  bool any() const {
    return title || author || author_title || description || keywords || copyright || copyright_status ||
           copyright_url;
  }
};

// An element found by qualified name: its span [begin, end) and its inner text.
struct XmlSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view inner;
};
std::optional<XmlSpan> find_element(std::string_view text, std::string_view name, std::size_t from = 0);
// An attribute: its span from the blank before it to after its closing quote, and its raw value.
std::optional<XmlSpan> find_attr(std::string_view text, std::string_view name);
std::vector<std::string> li_values(std::string_view inner);
std::optional<std::string> xmp_value(std::string_view text, std::string_view name);
std::string xml_unescape(std::string_view text);
// "&" first, then "<", ">" and the double quote; the apostrophe stays.
std::string xml_escape(std::string_view text);
std::string short_num(int decimals, double v);

// The packet created for a document that has none (202 bytes).
std::string fresh_packet();

// The eight File Info keys (always all eight).
json::Value read_file_info(const std::optional<std::string>& xmp);
// The packet with the given fields written, or the refusal (a value XML can't carry, a
// packet without an RDF element); InvalidParams of "file.fileInfo" or Failed.
std::expected<std::string, EngineError> write_file_info(const std::optional<std::string>& xmp,
                                                        const FileInfoParams& p);
// The present camera keys.
json::Value camera_data(std::span<const std::uint8_t> exif, const std::optional<std::string>& xmp);

Result file_info(Session& s, const FileInfoParams& p);
CommandSpec file_info_row();

}  // namespace brevanto::file_cmds
