/*
 * Turns XML text into a tree of XmlEl nodes with expat, and writes such a tree back as text.
 * parse_xml hands the address of one XmlBuild to the callbacks, which grow the tree under a holder
 * node and find the place for the next node at the top of a stack. A callback that refuses the
 * input records its reason and stops expat, and parse_xml reports that reason ahead of expat's own
 * error. serialize needs only a finished tree.
 */
#include "io/svg/svg_xml.hpp"

#include <expat.h>

#include <algorithm>

#include "base/unicode_case.hpp"
#include "io/svg/svg_values.hpp"

namespace brevanto::io::svg::read {

namespace {

constexpr std::size_t kMaxXmlDepth = 1024;

struct XmlBuild {
  XML_Parser parser = nullptr;
  XmlEl root;  // a holder whose only element child is the document element
  // The path from the holder to the innermost open element. The pointers stay valid although kids
  // are vectors: only the last entry's kids grow, and an open element is the last child of the
  // entry before it until it closes.
  std::vector<XmlEl*> open;
  std::size_t elements = 0;
  std::string refused;  // why the build stopped, when it stopped itself
};

void xml_stop(XmlBuild& b, std::string why) {
  // The first reason wins. XML_FALSE makes the stop final, so XML_Parse returns an error and the
  // feeding loop ends.
  if (b.refused.empty()) b.refused = std::move(why);
  XML_StopParser(b.parser, XML_FALSE);
}

void XMLCALL xml_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& b = *static_cast<XmlBuild*>(data);
  if (++b.elements > kMaxElements) return xml_stop(b, std::string(kTooManyElements));
  // The holder is counted too: with 1023 elements open the stack holds 1024 entries, and the next
  // start tag is refused.
  if (b.open.size() >= kMaxXmlDepth) return xml_stop(b, "elements are nested too deeply");
  XmlEl& parent = *b.open.back();
  parent.kids.emplace_back();
  XmlEl& el = parent.kids.back();
  el.name = name;
  for (const XML_Char** a = atts; a[0] != nullptr; a += 2) el.attrs.emplace_back(a[0], a[1]);
  b.open.push_back(&el);
}

void XMLCALL xml_end(void* data, const XML_Char*) {
  auto& b = *static_cast<XmlBuild*>(data);
  // The holder stays on the stack, so back() is valid even when an end call follows a refused
  // start that pushed nothing.
  if (b.open.size() > 1) b.open.pop_back();
}

void XMLCALL xml_chars(void* data, const XML_Char* s, int len) {
  auto& b = *static_cast<XmlBuild*>(data);
  XmlEl& parent = *b.open.back();
  // expat may deliver one run of text in pieces, so a piece joins a text node that is already
  // last. "a<b/>c" gives three kids.
  if (parent.kids.empty() || !parent.kids.back().name.empty()) parent.kids.emplace_back();
  parent.kids.back().text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL xml_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
  // A doctype that only names an outside DTD is skipped unread; one with a subset of its
  // own could declare entities, and is refused.
  if (has_internal_subset) xml_stop(*static_cast<XmlBuild*>(data), "document type declarations with an internal subset are refused");
}

void XMLCALL xml_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
  xml_stop(*static_cast<XmlBuild*>(data), "entity declarations are refused");
}

void XMLCALL xml_skipped(void* data, const XML_Char*, int) {
  // With an outside DTD left unread, expat cannot tell whether an undeclared entity exists, so it
  // reports a skip instead of an error.
  xml_stop(*static_cast<XmlBuild*>(data), "entity references are refused");
}

// ---- The text for the rasterizer ------------------------------------------------------

void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (attribute && c == '"') out += "&quot;";
    else if (attribute && c == '\n') out += "&#10;";
    else if (attribute && c == '\t') out += "&#9;";
    else if (attribute && c == '\r') out += "&#13;";
    else out.push_back(c);
  }
}

// A reference the rasterizer may follow: one inside this document or data inside the file.
bool internal_reference(std::string_view v) {
  v = trim(v);
  if (v.starts_with("#")) return true;
  if (v.size() >= 5) {
    return unicode::ascii_equal_ignoring_case(v.substr(0, 5), "data:");
  }
  return false;
}

}  // namespace

std::expected<XmlEl, std::string> parse_xml(std::span<const std::uint8_t> text) {
  XmlBuild b;
  b.parser = XML_ParserCreate("UTF-8");
  if (b.parser == nullptr) return std::unexpected("out of memory");
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, xml_start, xml_end);
  XML_SetCharacterDataHandler(b.parser, xml_chars);
  XML_SetStartDoctypeDeclHandler(b.parser, xml_doctype);
  XML_SetEntityDeclHandler(b.parser, xml_entity);
  XML_SetSkippedEntityHandler(b.parser, xml_skipped);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  b.open.push_back(&b.root);
  const char* p = reinterpret_cast<const char*>(text.data());
  std::size_t left = text.size();
  XML_Status st = XML_STATUS_OK;
  // Runs once even for empty input, so that expat gets its final call and reports the missing
  // element. 3 GiB goes in as three chunks, and only the last, which leaves 0, is marked final.
  do {  // expat takes an int length
    const int chunk = static_cast<int>(std::min<std::size_t>(left, 1 << 30));
    left -= static_cast<std::size_t>(chunk);
    st = XML_Parse(b.parser, p, chunk, left == 0);
    p += chunk;
  } while (st == XML_STATUS_OK && left > 0);
  std::string err;
  if (!b.refused.empty()) {
    err = b.refused;
  } else if (st != XML_STATUS_OK) {
    err = std::string(XML_ErrorString(XML_GetErrorCode(b.parser))) + " at line " +
          std::to_string(XML_GetCurrentLineNumber(b.parser)) + " column " +
          std::to_string(XML_GetCurrentColumnNumber(b.parser) + 1);
  }
  XML_ParserFree(b.parser);
  if (!err.empty()) return std::unexpected(err);
  for (XmlEl& k : b.root.kids)
    if (!k.name.empty()) return std::move(k);
  return std::unexpected("the document holds no element");
}

void serialize(const XmlEl& el, std::string& out) {
  if (el.name.empty()) {
    escape_into(out, el.text, false);
    return;
  }
  out.push_back('<');
  out += el.name;
  if (!el.assigned_id.empty()) {
    out += " id=\"";
    escape_into(out, el.assigned_id, true);
    out.push_back('"');
  }
  for (const auto& [k, v] : el.attrs) {
    if (k == "id" && !el.assigned_id.empty()) continue;
    if ((k == "href" || k == "xlink:href") && !internal_reference(v)) continue;
    // xml:base would change what a kept "#a" resolves against, so it is not passed on.
    if (k == "xml:base") continue;
    out.push_back(' ');
    out += k;
    out += "=\"";
    escape_into(out, v, true);
    out.push_back('"');
  }
  if (el.kids.empty()) {
    out += "/>";
    return;
  }
  out.push_back('>');
  for (const XmlEl& k : el.kids) serialize(k, out);
  out += "</";
  out += el.name;
  out.push_back('>');
}

}  // namespace brevanto::io::svg::read
