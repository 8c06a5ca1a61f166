// brevanto-cli: the command-line runner that a droplet's launcher calls.
//   brevanto-cli droplet DROPLET [FILE|FOLDER]...
// runs the droplet's action over the images given (a folder stands for the images in it)
// without a window, prints the folder the results went to and each image that failed, and
// exits 0 when every image was processed, 1 when the run or an image failed and 2 when the
// command line is wrong. Relative names are taken from the working folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "cms/cmyk_engine.hpp"
#include "color/convert.hpp"
#include "engine/session/session.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: brevanto-cli droplet DROPLET [FILE|FOLDER]...\n"
    "Runs the droplet's action over the images given (a folder stands for its images).\n";

// An argument as an absolute path, so that the droplet's own folder rules never see a name
// relative to something else.
std::string absolute(const char* arg) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(arg), ec);
  return brevanto::utf8::decode_lossy(ec ? std::string(arg) : p.lexically_normal().string());
}

void print_line(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
}

}  // namespace

int main(int argc, char** argv) {
  namespace json = brevanto::json;
  if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(std::string(kUsage).c_str(), stdout);
    return 0;
  }
  if (argc < 4 || std::string_view(argv[1]) != "droplet") {
    std::fputs(std::string(kUsage).c_str(), stderr);
    if (argc == 3 && std::string_view(argv[1]) == "droplet") print_line(stderr, "brevanto-cli: no images given");
    return 2;
  }
  // Colour conversions (CMYK documents, colour-managed saves) need the colour engine, as
  // the program registers it at start-up.
  brevanto::set_cmyk_engine(&brevanto::cmyk_engine::engine());
  json::Array input;
  for (int i = 3; i < argc; ++i) input.emplace_back(absolute(argv[i]));
  brevanto::Session session;
  auto ran = session.dispatch("file.automate.runDroplet",
                              json::Value(json::Object{{"droplet", absolute(argv[2])}, {"input", json::Value(std::move(input))}}),
                              false);
  if (!ran) {
    print_line(stderr, "brevanto-cli: " + ran.error().message());
    return 1;
  }
  const json::Value& answer = ran->value;
  if (const json::Value* out = answer.find("output"); out != nullptr && out->if_string() != nullptr)
    print_line(stdout, "output: " + *out->if_string());
  bool failed = false;
  if (const json::Value* errors = answer.find("errors"); errors != nullptr && errors->if_array() != nullptr)
    for (const json::Value& e : *errors->if_array()) {
      failed = true;
      print_line(stderr, "brevanto-cli: " + (e.if_string() != nullptr ? *e.if_string() : json::write_compact(e)));
    }
  return failed ? 1 : 0;
}
