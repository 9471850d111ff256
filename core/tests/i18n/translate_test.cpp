// Tests of text lookup: the fallback rule, placeholder filling and the first lookup's
// choice of language.
#include <tembro_core/i18n/translate.hpp>

#include <tembro_core/i18n/catalogue.hpp>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tembro_core::i18n {
namespace {

TEST(Lookup, FallsBackFromVietnameseToEnglishToTheKey) {
  const FlatTable vietnamese = {{"a.both", "cả hai"}};
  const FlatTable english = {{"a.both", "both"}, {"a.english", "only English"}};

  EXPECT_EQ(lookup("a.both", &vietnamese, english), "cả hai");
  EXPECT_EQ(lookup("a.english", &vietnamese, english), "only English");
  EXPECT_EQ(lookup("a.both", nullptr, english), "both");

  const std::string key = "a.nowhere";
  const std::string_view shown = lookup(key, &vietnamese, english);
  EXPECT_EQ(shown, "a.nowhere");
  EXPECT_EQ(shown.data(), key.data()) << "a missing key is shown as the caller's own text";
}

struct LookupCase {
  Language language;
  std::string_view key;
  std::string_view text;
};

constexpr LookupCase kLookupCases[] = {
    {Language::English, "player.bar.play", "Play"},
    {Language::English, "no.such.key", "no.such.key"},
    {Language::English, "settings.title", "Settings"},
    {Language::Vietnamese, "settings.title", "Cài đặt"},
    {Language::Vietnamese, "platform.previous", "Bài trước"},
    {Language::Vietnamese, "no.such.key", "no.such.key"},
};

TEST(T, LooksUpTheCurrentLanguage) {
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.key);
    current_language.store(c.language);
    EXPECT_EQ(t(c.key), c.text);
  }
}

TEST(TWith, FillsTheNamedMarkersOfACatalogueText) {
  current_language.store(Language::English);
  EXPECT_EQ(t_with("library.card.items", {{"count", "3"}}), "3 items");
  // Both markers are filled and the "<value>" text is kept.
  EXPECT_EQ(t_with("palette.error.missing_arg", {{"name", "/queue"}}),
            "The /queue command needs an argument. Example: /queue <value>");
  EXPECT_EQ(t_with("metadata.bulk.failed_item", {{"path", "a.mp3"}, {"reason", "locked"}}),
            "a.mp3: locked");
  EXPECT_EQ(t_with("library.card.items", {{"title", "x"}}), "{count} items");
  EXPECT_EQ(t_with("no.such.key", {{"count", "3"}}), "no.such.key");

  current_language.store(Language::Vietnamese);
  EXPECT_EQ(t_with("save_as.saving", {{"percent", "40"}}), "Đang lưu 40%");
}

TEST(FillPlaceholders, ReplacesInArgumentOrderWithoutRescanningValues) {
  // A value is not searched again for its own marker...
  EXPECT_EQ(fill_placeholders("{a}{a}", {{"a", "{a}"}}), "{a}{a}");
  // ...but a later argument sees what an earlier one inserted.
  EXPECT_EQ(fill_placeholders("x {a} y", {{"a", "<{b}>"}, {"b", "B"}}), "x <B> y");
  EXPECT_EQ(fill_placeholders("x {b} {a}", {{"b", "{a}"}, {"a", "A"}}), "x A A");
  // An earlier argument does not see what a later one inserts.
  EXPECT_EQ(fill_placeholders("{a} {b}", {{"a", "A"}, {"b", "{a}"}}), "A {a}");
  // Markers without an argument, unmatched braces and a marker spelled differently stay.
  EXPECT_EQ(fill_placeholders("{a} {other} {A} {a", {{"a", "1"}}), "1 {other} {A} {a");
  EXPECT_EQ(fill_placeholders("{count}{count}{count}", {{"count", ""}}), "");
}

using ScopedVariable = base::testing::ScopedEnv;

TEST(T, FirstLookupWithoutAChosenLanguageDetectsIt) {
  {
    ScopedVariable language("LANGUAGE", "VI-vn");
    current_language.store(Language::NotChosen);
    EXPECT_EQ(t("settings.title"), "Cài đặt");
    EXPECT_EQ(current_language.load(), Language::Vietnamese);
  }
  {
    ScopedVariable language("LANGUAGE", "en-US");
    current_language.store(Language::NotChosen);
    EXPECT_EQ(t("settings.title"), "Settings");
    EXPECT_EQ(current_language.load(), Language::English);
  }
}

TEST(T, ChosenLanguageIsNotReplacedByTheDetectedOne) {
  ScopedVariable language("LANGUAGE", "vi");
  current_language.store(Language::English);
  EXPECT_EQ(t("settings.title"), "Settings");
  EXPECT_EQ(current_language.load(), Language::English);
}

TEST(T, ConcurrentFirstLookupsAllSeeTheSameText) {
  current_language.store(Language::Vietnamese);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::string_view> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = t(i % 2 == 0 ? "settings.title" : "player.bar.play");
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int i = 0; i < kThreads; ++i) {
    // One table was built: every thread got a view into the same text.
    EXPECT_EQ(seen[i].data(), seen[i % 2].data());
  }
  EXPECT_EQ(seen[0], "Cài đặt");
}

} // namespace
} // namespace tembro_core::i18n
