/*
 * Checks how start-up picks the control token: from an option, the environment, a file, or freshly
 * generated. One table drives server_token through accepted and refused combinations, with a fake
 * environment in place of the real one. One row makes a new token file, and the checks after the
 * loop read that same file, so they depend on the table having run first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/testing/temp_dir.hpp"
#include "shell/startup/control.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace control_test {

namespace fs = std::filesystem;

// fake_env is a plain function without state of its own, so it finds its map through this pointer.
// It must point to a live map before each server_token call, since fake_env does not test for
// null.
std::map<std::string, std::string>* g_env = nullptr;
std::optional<std::string> fake_env(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}

bool lower_hex64(const std::string& t) {
  return t.size() == 64 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Every way the control token is chosen, with the refusals and the file's state afterwards.
TEST(ControlToken, ChoosesReadsCreatesAndRefuses) {
  testing::TempDir dir;
  // 60 letters plus "b0F9" make exactly 64 characters in mixed case; the table expects them back
  // in lower case.
  const std::string hex(64, 'c'), upper = std::string(60, 'A') + "b0F9";
  const std::string shape = "control token must contain exactly 64 hexadecimal characters";
  const std::string both = "use either a control token or a control token file, not both";
  const fs::path good = dir.path / "good", bad = dir.path / "bad", big = dir.path / "big";
  // The blanks and newlines around the token must be trimmed when it comes from a file. A token
  // given directly gets no such leniency: the table's row with a leading space is refused although
  // it is 64 characters long.
  std::ofstream(good) << "\n  " << upper << " \n\n";
  // 63 digits and a "g" have the right length, so only the check of the characters can refuse this
  // one.
  std::ofstream(bad) << std::string(63, '1') << "g\n";
  // One MiB of valid digits, refused for its length alone.
  std::ofstream(big) << std::string(1 << 20, '0');
  // Neither parent folder exists, so the row using this path also requires them to be created.
  const fs::path fresh = dir.path / "new" / "deeper" / "token";
  struct Case {
    std::optional<std::string> token, file;
    std::map<std::string, std::string> env;
    std::string want;  // the token; "*" a fresh one; "!text" an error
    startup::TokenSource source = startup::TokenSource::Supplied;
  };
  using enum startup::TokenSource;
  // An empty optional means "not given", which differs from the empty token that is refused. The
  // row ending in byte 0xff expects an unusable environment value to count as absent, giving a
  // generated token. Error rows leave the source at its default because the loop does not compare
  // it for them.
  const Case cases[] = {
      {{}, {}, {}, "*", Generated},
      {hex, {}, {}, hex, Supplied},
      {upper, {}, {}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab0f9", Supplied},
      {{}, {}, {{"BREVANTO_CONTROL_TOKEN", hex}}, hex, Supplied},
      {{}, {}, {{"BREVANTO_CONTROL_TOKEN", hex + "\xff"}}, "*", Generated},
      {std::string(63, 'a'), {}, {}, "!" + shape},
      {std::string(65, 'a'), {}, {}, "!" + shape},
      {" " + std::string(63, 'a'), {}, {}, "!" + shape},
      {"", {}, {}, "!" + shape},
      {hex, good.string(), {}, "!" + both},
      {hex, {}, {{"BREVANTO_CONTROL_TOKEN_FILE", good.string()}}, "!" + both},
      {{}, good.string(), {}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab0f9", File},
      {{}, {}, {{"BREVANTO_CONTROL_TOKEN_FILE", good.string()}},
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab0f9", File},
      {{}, bad.string(), {}, "!" + shape},
      {{}, big.string(), {}, "!" + shape},
      // A device or a folder is never read as a token file (a device could stream forever).
      {{}, "/dev/zero", {}, "!I/O: /dev/zero: not a regular file"},
      {{}, dir.path.string(), {}, "!I/O: " + dir.path.string() + ": not a regular file"},
      {{}, fresh.string(), {}, "*", File},
      {{}, (good / "x").string(), {}, "!I/O: " + good.string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    // A copy, because the case is const while g_env needs a mutable map. It lives for this round
    // only.
    std::map<std::string, std::string> env = c.env;
    g_env = &env;
    startup::StartupOptions o;
    o.control_token = c.token;
    o.control_token_file = c.file;
    const std::string label = c.token.value_or("-") + " | " + c.file.value_or("-");
    // Taken before the call to show that a refused token file is left as it was and not
    // overwritten with a fresh token.
    const std::string bad_before = testing::read_file_bytes(bad);
    auto got = startup::server_token(o, fake_env);
    EXPECT_EQ(testing::read_file_bytes(bad), bad_before) << label;
    if (c.want.starts_with("!")) {
      // ASSERT leaves the test here, since reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error(), c.want.substr(1)) << label;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << label << ": " << got.error();
    EXPECT_EQ(got->source, c.source) << label;
    if (c.want == "*")
      EXPECT_TRUE(lower_hex64(got->token)) << label << ": " << got->token;
    else
      EXPECT_EQ(got->token, c.want) << label;
  }
  // The created file holds the fresh token and a newline, owner-only; a second start reads it.
  const std::string written = testing::read_file_bytes(fresh);
  // 64 digits and the newline.
  ASSERT_EQ(written.size(), 65u);
  EXPECT_EQ(written.back(), '\n');
  struct stat st{};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::map<std::string, std::string> none;
  // The map g_env pointed to ended with the loop's last round, so it needs a new one before the
  // next lookup.
  g_env = &none;
  startup::StartupOptions again;
  again.control_token_file = fresh.string();
  auto second = startup::server_token(again, fake_env);
  ASSERT_TRUE(second.has_value());
  // Equality shows that the second start read the file; a newly generated token would differ.
  EXPECT_EQ(second->token + "\n", written);
  // Two generated tokens differ.
  auto a = startup::server_token(startup::StartupOptions{}, fake_env);
  auto b = startup::server_token(startup::StartupOptions{}, fake_env);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->token, b->token);
}

}  // namespace control_test
}  // namespace brevanto
