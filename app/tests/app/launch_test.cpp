// The process's arguments as texts: what is not UTF-8 becomes U+FFFD, one for each byte.
#include <tembro/app/launch.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tembro::app {
namespace {

// All cases go through a single call, so a broken argument must also leave its neighbours and
// their order intact.
TEST(LossyArgs, EachByteThatIsNotUtf8BecomesOneReplacement) {
  // U+FFFD encoded as UTF-8, three bytes long.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string arg;
    std::string text;
  };
  // The count follows the bytes, not the sequences: E2 82 is one unfinished sequence but gives two
  // replacements. After F0 9F 8E the z is kept, so decoding resumes right behind the bad bytes.
  const Case cases[] = {
      {"valid text", "--keys=caf\xC3\xA9 \xF0\x9F\x8E\xB5", "--keys=caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"a Latin-1 byte", "caf\xE9", "caf" + fffd},
      {"a cut-off sequence", "a\xE2\x82", "a" + fffd + fffd},
      {"cut off before ascii", "\xF0\x9F\x8Ez", fffd + fffd + fffd + "z"},
      {"an overlong slash", "\xC0\xAF", fffd + fffd},
      {"a surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"empty", "", ""},
  };
  // The program path takes index 0, which is why texts[i] belongs to cases[i - 1] below.
  std::vector<std::string> raw{"/usr/bin/tembrox"};
  std::vector<std::string> expected{"/usr/bin/tembrox"};
  for (const Case& c : cases) {
    raw.push_back(c.arg);
    expected.push_back(c.text);
  }
  const std::vector<std::string> texts = lossy_args(raw);
  ASSERT_EQ(texts.size(), expected.size());
  for (std::size_t i = 1; i < texts.size(); ++i) {
    SCOPED_TRACE(cases[i - 1].what);
    EXPECT_EQ(texts[i], expected[i]);
  }
  EXPECT_TRUE(lossy_args({}).empty());
}

} // namespace
} // namespace tembro::app
