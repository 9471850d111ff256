// Tests of the interface language read from the environment.
#include <tembro_core/i18n/language.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tembro_core::i18n {
namespace {

struct EnvironmentCase {
  const char* name;
  // A variable left out reads as unset, while one with an empty value is set but empty; the cases
  // need both.
  std::map<std::string, std::string> variables;
  // The name as the environment spells it, codeset included; empty when no language is named.
  std::string preferred;
  Language language;
};

TEST(PreferredUiLanguage, FollowsTheEnvironmentsOrder) {
  const EnvironmentCase cases[] = {
      {"nothing set", {}, "", Language::English},
      {"LANG alone", {{"LANG", "vi_VN.UTF-8"}}, "vi_VN.UTF-8", Language::Vietnamese},
      {"LANGUAGE first entry wins",
       {{"LANGUAGE", "vi:en"}, {"LANG", "en_US.UTF-8"}},
       "vi",
       Language::Vietnamese},
      {"only the first entry counts",
       {{"LANGUAGE", "en_GB:vi"}, {"LANG", "vi_VN"}},
       "en_GB",
       Language::English},
      {"empty entries are skipped", {{"LANGUAGE", "::vi"}}, "vi", Language::Vietnamese},
      {"empty LANGUAGE counts as unset",
       {{"LANGUAGE", ""}, {"LC_ALL", "vi_VN"}},
       "vi_VN",
       Language::Vietnamese},
      {"LANGUAGE of only separators counts as unset",
       {{"LANGUAGE", ":"}, {"LANG", "vi"}},
       "vi",
       Language::Vietnamese},
      {"LC_ALL before LC_MESSAGES and LANG",
       {{"LC_ALL", "en_US"}, {"LC_MESSAGES", "vi_VN"}, {"LANG", "vi_VN"}},
       "en_US",
       Language::English},
      {"LC_MESSAGES before LANG",
       {{"LC_ALL", ""}, {"LC_MESSAGES", "vi_VN"}, {"LANG", "en_US"}},
       "vi_VN",
       Language::Vietnamese},
      {"C decides and names no language",
       {{"LC_ALL", "C"}, {"LANG", "vi_VN"}},
       "",
       Language::English},
      {"C with a codeset", {{"LANG", "C.UTF-8"}}, "", Language::English},
      {"POSIX", {{"LC_MESSAGES", "POSIX"}, {"LANG", "vi"}}, "", Language::English},
      {"a language beginning with C is still one", {{"LANG", "ca_ES"}}, "ca_ES", Language::English},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for getenv, null for an unset variable included, so the cases do not touch the
    // process environment. The pointers it returns stay valid because they point into cases, which
    // outlives the calls.
    const auto read = [&](const char* name) -> const char* {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    };
    const std::string preferred = preferred_ui_language(read);
    // The name is checked as well as the language, because many names lead to English: "en_GB" and
    // an empty name would look the same by language alone.
    EXPECT_EQ(preferred, c.preferred);
    EXPECT_EQ(language_for(preferred), c.language);
  }
}

TEST(LanguageFor, ViInAnyCaseMeansVietnamese) {
  // The rows vary the letter case and what follows the two letters. "v" and the empty name are
  // shorter than the prefix, and "iv" has its letters in the wrong order; these must give English,
  // as other languages do.
  const std::pair<std::string_view, Language> cases[] = {
      {"vi", Language::Vietnamese},
      {"VI-vn", Language::Vietnamese},
      {"vI_VN.UTF-8", Language::Vietnamese},
      {"en-US", Language::English},
      {"v", Language::English},
      {"", Language::English},
      {"iv", Language::English},
  };
  for (const auto& [name, language] : cases) {
    EXPECT_EQ(language_for(name), language) << name;
  }
}

} // namespace
} // namespace tembro_core::i18n
