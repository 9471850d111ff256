// Tests of the embedded catalogues: their keys, their placeholders and how a catalogue is
// flattened.
#include <tembro_core/i18n/catalogue.hpp>

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tembro_core::i18n {
namespace {

// Every key the interface looks up, as area, table path and the names in that table.
struct KeyGroup {
  // The three fields join with dots: area "library", section "action.import" and name "hint" stand
  // for the key "library.action.import.hint". A dotted section is a table nested in another.
  std::string_view area;
  std::string_view section; // empty: the names sit at the top of the area
  std::string_view names;   // separated by single spaces
};

// The catalogues of both languages must hold exactly these keys, so adding, renaming or removing a
// text means changing this table and both catalogues together. Where a list of names runs over
// several string literals, the literals are joined without a separator, so one that is followed by
// another has to end in a space: without it "unmute" and "volume" would become the single name
// "unmutevolume".
constexpr KeyGroup kKeyGroups[] = {
    {"common", "", "app_name ok cancel save close"},
    {"shell", "nav", "my_music now_playing playlists settings"},
    {"shell", "side_nav", "collapse expand"},
    {"shell", "app_bar", "back minimize maximize restore close search_placeholder"},
    {"shell", "slot", "empty"},
    {"player", "bar",
     "no_song unknown_artist shuffle prev next play pause repeat_off repeat_one mute unmute "
     "volume pip pip_close"},
    {"player", "pip", "window_title back"},
    {"player", "toast",
     "unknown_track track_failed_title output_failed_title output_failed gave_up"},
    {"player", "toast.kind", "not_found io unsupported corrupt output"},
    {"library", "title", "my_music playlists"},
    {"library", "tab", "albums folders"},
    {"library", "action.import", "title hint"},
    {"library", "action.rescan", "title hint running"},
    {"library", "action.create_playlist", "title hint"},
    {"library", "card", "unknown_artist items play_all delete"},
    {"library", "importing", "title hint"},
    {"library", "empty.albums", "title hint"},
    {"library", "empty.folders", "title hint"},
    {"library", "empty.playlists", "title hint"},
    {"library", "open_error.too_new", "title hint"},
    {"library", "open_error.legacy_failed", "title hint retry start_fresh"},
    {"library", "open_error.other", "title hint"},
    {"library", "open_error.unavailable", "title hint"},
    {"song_list", "kind", "album folder playlist"},
    {"song_list", "header", "items play_all"},
    {"song_list", "column", "index title duration artist"},
    {"song_list", "loading", "title"},
    {"song_list", "empty", "title hint"},
    {"song_list", "empty_play", "message"},
    {"song_list", "error", "title hint"},
    {"song_list", "gone", "title hint"},
    {"actions", "", "unavailable"},
    {"actions", "import", "done partial offline unreadable failed"},
    {"actions", "rescan", "done failed"},
    {"actions", "play", "empty failed"},
    {"actions", "remove", "failed"},
    {"actions", "cover", "failed"},
    {"actions", "card", "play_all set_cover edit_metadata delete_playlist remove_from_library"},
    {"actions", "confirm", "title cancel album folder playlist"},
    {"actions", "playlist",
     "title name_label name_placeholder color_area color_hue color_hex cancel create empty_name "
     "duplicate create_failed added already_in add_failed remove_failed"},
    {"actions", "song",
     "add_to_playlist new_playlist edit_timeline edit_lyrics edit_metadata remove_from_playlist"},
    {"actions", "sync", "changed"},
    {"metadata", "", "title loading load_failed close_label save saving cancel"},
    {"metadata", "field",
     "filename title artist album album_artist track_no track_total disc_no disc_total year "
     "genre composer publisher copyright bpm grouping comment cover audio compilation"},
    {"metadata", "cover",
     "hint choose remove undo pending removed unsupported too_large read_failed"},
    {"metadata", "group", "apply hint"},
    {"metadata", "name_error",
     "empty not_single_segment forbidden_char reserved trailing_dot too_long extension_changed"},
    {"metadata", "error",
     "target_exists song_not_found rename_failed database_after_write library library_closed "
     "tag_not_found tag_read_only tag_unsupported_format tag_unsupported_cover "
     "tag_cover_too_large tag_read tag_write tag_too_long tag_verify tag_replace tag_panicked tag_io"},
    {"metadata", "bulk",
     "done failed_title failed_item failed_item_written not_started group_cover_failed"},
    {"song_dialogs", "lyrics", "title placeholder save_failed load_failed"},
    {"song_dialogs", "timeline", "title hint placeholder save_failed load_failed"},
    {"song_dialogs", "error", "not_found write_failed database_after_write rename_failed generic"},
    {"now_playing", "song", "no_song unknown_artist"},
    {"now_playing", "timeline", "current"},
    {"now_playing", "lyrics", "title no_song empty"},
    {"now_playing", "actions", "metadata timeline edit_lyrics add_lyrics"},
    {"now_playing", "queue", "title count count_one empty loading unknown"},
    {"palette", "",
     "placeholder mode_cli searching no_results search_failed song_kind not_found playall_empty"},
    {"palette", "group", "songs commands"},
    {"palette", "quick",
     "play_random play_random_desc go_to_library go_to_library_desc go_to_now_playing "
     "go_to_now_playing_desc"},
    {"palette", "cli", "play playall queue pause next prev volume theme help"},
    {"palette", "error", "unknown missing_arg invalid_volume invalid_theme"},
    {"palette", "footer", "move choose choose_command run close"},
    {"settings", "", "title"},
    {"settings", "tab", "general eq keybindings library"},
    {"settings", "general",
     "appearance mode mode_light mode_dark mode_system theme_preset font layout layout_cards "
     "layout_grid steps seek_step seek_step_hint volume_step volume_step_hint"},
    {"settings", "theme_preset", "default deeppink rose_red rebecca_purple"},
    {"settings", "eq", "title preset bass_boost gain_unit bass_boost_hint"},
    {"settings", "preset",
     "custom flat bass_strong bass_moderate pop rock electronic vocal treble"},
    {"settings", "keys", "hint reset commands area_label"},
    {"settings", "keys.error",
     "empty syntax not_array missing_field unknown_command invalid_key duplicate unreachable"},
    {"settings", "roots",
     "title hint empty unavailable add rescan remove confirm_remove remove_note busy"},
    {"settings", "default_player",
     "title checking is_default not_default not_installed unknown open_settings set "
     "hint_settings hint_set opened applied failed no_settings_page"},
    {"platform", "", "previous play pause next"},
    {"platform", "path_prompt",
     "title_folder title_file label empty not_found not_a_folder not_a_file unreadable"},
    {"save_as", "",
     "menu title loading unreadable start end range time_hint time_invalid order_invalid length "
     "format location change_location name add_to_library saving cancel save saved added "
     "cancelled ringtone_long replace replace_confirm"},
    {"save_as", "format_label", "current mp3 m4r"},
    {"save_as", "note", "no_encoder_os no_encoder_source"},
    {"save_as", "error", "same_as_source exists empty source encoder write unavailable bad_name"},
    {"save_as", "warning", "damaged damaged_frames"},
};

// Expands kKeyGroups into full keys. The result is a set, so the order of the groups does not
// matter and a name listed twice counts once.
std::set<std::string> expected_keys() {
  std::set<std::string> keys;
  for (const KeyGroup& group : kKeyGroups) {
    std::string prefix(group.area);
    // Names at the top of an area get one dot, not two: "common" and "ok" give "common.ok".
    if (!group.section.empty()) {
      prefix.append(".").append(group.section);
    }
    std::string_view names = group.names;
    while (!names.empty()) {
      // For the last name the search finds no space and returns npos, so substr takes the rest and
      // the line after empties the view, which ends the loop. Two spaces in a row would insert a
      // key that ends in a dot, which is why the names need single spaces.
      const std::size_t space = names.find(' ');
      keys.insert(prefix + "." + std::string(names.substr(0, space)));
      names = space == std::string_view::npos ? std::string_view() : names.substr(space + 1);
    }
  }
  return keys;
}

// Drops the texts so that a catalogue can be compared by its keys alone, whatever the language.
std::set<std::string> keys_of(const FlatTable& table) {
  std::set<std::string> keys;
  for (const auto& [key, text] : table) {
    keys.insert(key);
  }
  return keys;
}

// Collects the names inside markers such as "{count}", without the braces, once per occurrence:
// "{name} {name}" gives "name" twice. Only lower-case letters and underscores count, so "{A}" and
// an unclosed "{count" are not markers here.
std::multiset<std::string> placeholders(const std::string& text) {
  static const std::regex marker(R"(\{([a-z_]+)\})");
  std::multiset<std::string> names;
  // The iterator walks the text itself rather than a copy, so the text must stay alive and
  // unchanged through the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), marker);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// Removes the counts, because a translation may need to repeat a marker more or less often than
// the English text does. What has to agree is which names appear.
std::set<std::string> distinct(const std::multiset<std::string>& names) {
  return {names.begin(), names.end()};
}

// Comparing whole sets fails in both directions: for a listed key that a catalogue lacks, and for
// a catalogue key that kKeyGroups does not list.
TEST(Catalogue, BothLanguagesHoldExactlyTheInterfaceKeys) {
  const std::set<std::string> expected = expected_keys();
  EXPECT_EQ(keys_of(flat_table(Language::English)), expected);
  // Equal sets also mean no Vietnamese lookup of these keys falls back to English.
  EXPECT_EQ(keys_of(flat_table(Language::Vietnamese)), expected);
}

TEST(Catalogue, EveryKeyHasTheSamePlaceholdersInBothLanguages) {
  const FlatTable& english = flat_table(Language::English);
  const FlatTable& vietnamese = flat_table(Language::Vietnamese);
  // Walking the English keys is enough, since the test above fails if the Vietnamese catalogue has
  // a key that English lacks.
  for (const auto& [key, text] : english) {
    SCOPED_TRACE(key);
    auto translated = vietnamese.find(key);
    // Has to be an ASSERT, which leaves the test at once: the iterator is dereferenced on the next
    // line, and that is undefined for end().
    ASSERT_NE(translated, vietnamese.end());
    EXPECT_EQ(distinct(placeholders(translated->second)), distinct(placeholders(text)));
  }
}

TEST(Catalogue, PlaceholdersUseOnlyTheNamesCallersPass) {
  // Filling leaves a marker without a matching argument in the text, so a misspelt name would be
  // shown to the user with its braces. The comparison between languages does not notice a name
  // misspelt the same way in both; this list does. A new placeholder name has to be added here.
  // The list is shared by all keys, so it does not tell which name belongs to which text.
  const std::set<std::string> known = {
      "added", "ch",     "column",  "command", "count",   "duration", "ext",     "failed",
      "field", "first",  "held",    "key",     "length",  "line",     "message", "missing",
      "name",  "number", "page",    "path",    "percent", "position", "prefix",  "query",
      "read",  "reason", "removed", "title",   "updated", "value"};
  for (Language language : {Language::English, Language::Vietnamese}) {
    for (const auto& [key, text] : flat_table(language)) {
      for (const std::string& name : placeholders(text)) {
        EXPECT_TRUE(known.contains(name)) << key << " uses {" << name << "}";
      }
    }
  }
}

TEST(Catalogue, VietnameseTextsAreTranslatedExceptNamesAndUnits) {
  // Texts that read the same in Vietnamese: names, units, symbols and texts made only of
  // placeholders. Any other identical text is an untranslated English copy.
  const std::set<std::string_view> same_in_both = {
      "common.app_name",
      "common.ok",
      "song_list.kind.album",
      "song_list.column.index",
      "metadata.field.album",
      "metadata.field.bpm",
      "metadata.bulk.failed_item",
      "now_playing.timeline.current",
      "settings.tab.eq",
      "settings.theme_preset.deeppink",
      "settings.theme_preset.rose_red",
      "settings.theme_preset.rebecca_purple",
      "settings.eq.gain_unit",
      "settings.preset.pop",
      "settings.preset.rock",
      "save_as.time_hint",
      "save_as.format_label.mp3",
  };
  const FlatTable& vietnamese = flat_table(Language::Vietnamese);
  for (const auto& [key, text] : flat_table(Language::English)) {
    auto translated = vietnamese.find(key);
    ASSERT_NE(translated, vietnamese.end()) << key;
    // Compares two truth values, so it fails both ways: when an unlisted text equals the English
    // one, and when a listed text differs from it. A listed key whose translation changes must
    // therefore leave the list.
    EXPECT_EQ(translated->second == text, same_in_both.contains(key))
        << key << ": \"" << translated->second << "\"";
  }
}

// Code points of a UTF-8 text; the catalogues are checked to be valid UTF-8 by the parser.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and pass
    // for ASCII in the next line.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, which works only because the text is valid UTF-8: a
    // continuation byte never stands where a lead is expected.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves a mask for the payload bits of the lead: 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      // Each continuation byte adds six bits. For "ế", bytes E1 BA BF, the value goes 0x1, 0x7A,
      // 0x1EBF.
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

TEST(Catalogue, TextsAreSingleLinesWithPrecomposedLetters) {
  for (Language language : {Language::English, Language::Vietnamese}) {
    for (const auto& [key, text] : flat_table(language)) {
      SCOPED_TRACE(key);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
      // Every Vietnamese letter has a precomposed form, so composed (NFC) text holds no
      // combining diacritical mark; decomposed text renders and compares differently.
      for (char32_t c : code_points(text)) {
        // This range is the Unicode block of combining diacritical marks. An "e" followed by the
        // bytes CC 81 decodes to U+0065 and U+0301, and the second one fails here, while the
        // single letter U+00E9 passes.
        EXPECT_FALSE(c >= 0x0300 && c <= 0x036F)
            << "combining mark U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

TEST(Catalogue, EmbeddedAreasComeInTheSameOrderForBothLanguages) {
  // A new area must be added here in its place and the array size raised. Order is more than
  // looks: when build_flat_table meets a repeated key, the later area wins.
  constexpr std::array<std::string_view, 13> kOrder = {
      "common",       "shell",       "player",  "library",  "song_list", "actions", "metadata",
      "song_dialogs", "now_playing", "palette", "settings", "platform",  "save_as"};
  for (Language language : {Language::English, Language::Vietnamese}) {
    std::vector<std::string_view> names;
    for (const CatalogueArea& area : embedded_areas(language)) {
      names.push_back(area.name);
    }
    // Comparing whole vectors also catches a missing, extra or repeated area, not just a wrong
    // order.
    EXPECT_EQ(names, std::vector<std::string_view>(kOrder.begin(), kOrder.end()));
  }
}

// The volume step applies to the up and down keys only: the wheel over the player bar's
// volume moves it by one per notch, so the hint must not promise the wheel the same step.
TEST(Catalogue, VolumeStepHintNamesOnlyTheArrowKeys) {
  struct Case {
    Language language;
    std::string_view text;
  };
  // The full sentences are compared, so any rewording of this hint in a catalogue has to be
  // repeated here.
  for (const Case& c : {Case{Language::English, "1 to 100. Used by the up and down keys."},
                        Case{Language::Vietnamese, "Từ 1 đến 100. Dùng cho phím lên và xuống."}}) {
    const FlatTable& table = flat_table(c.language);
    auto hint = table.find("settings.general.volume_step_hint");
    ASSERT_NE(hint, table.end());
    EXPECT_EQ(hint->second, c.text);
  }
}

TEST(BuildFlatTable, JoinsAreaTablePathAndNameWithDots) {
  // The documents mix forms the parser has to accept: CRLF and LF line ends, whole-line and
  // trailing comments, a name before any table header, a nested header and a single-quoted string.
  // The empty [cover] table is there to show that a table without names adds no key.
  const CatalogueArea areas[] = {
      {"player", "# comment\r\ntop = \"T\"\r\n[bar]\r\nplay = \"Play\" # trailing\r\n"
                 "[toast.kind]\r\nio = \"IO\"\r\n[cover]\r\n"},
      {"common", "ok = 'OK'\n"},
  };
  auto table = build_flat_table(areas);
  // The table may be read only on success; on failure the test stops here and prints the reason.
  ASSERT_TRUE(table) << table.error();
  const FlatTable expected = {{"player.top", "T"},
                              {"player.bar.play", "Play"},
                              {"player.toast.kind.io", "IO"},
                              {"common.ok", "OK"}};
  EXPECT_EQ(*table, expected);
}

TEST(BuildFlatTable, LaterAreaReplacesARepeatedKey) {
  // Both spellings, a name under the header [b] and the dotted name b.c, flatten to "a.b.c". A
  // repeat across two documents is not an error, and the last one given decides the text.
  const CatalogueArea areas[] = {{"a", "[b]\nc = \"first\"\n"}, {"a", "b.c = \"second\"\n"}};
  auto table = build_flat_table(areas);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->at("a.b.c"), "second");
}

struct BrokenCase {
  const char* name;
  // Parsed as the area "player", which is why the expected messages name keys that begin with
  // "player.".
  std::string_view document;
  std::string_view message;
};

// One case per kind of TOML value that is neither text nor table. The expected message carries the
// full path of the key, as in "player.a.b.at" for a name below [a.b], and a time without a date is
// reported as datetime too.
constexpr BrokenCase kBrokenCases[] = {
    {"integer", "[bar]\nvolume = 3\n",
     "catalogue key player.bar.volume: expected a text or a table, found integer"},
    {"float", "gain = 1.5\n", "catalogue key player.gain: expected a text or a table, found float"},
    {"boolean", "on = true\n",
     "catalogue key player.on: expected a text or a table, found boolean"},
    {"date-time", "[a.b]\nat = 1979-05-27T07:32:00Z\n",
     "catalogue key player.a.b.at: expected a text or a table, found datetime"},
    {"time", "at = 07:32:00\n",
     "catalogue key player.at: expected a text or a table, found datetime"},
    {"array", "list = [\"a\"]\n",
     "catalogue key player.list: expected a text or a table, found array"},
};

TEST(BuildFlatTable, NamesTheKeyAndKindOfAValueThatIsNotText) {
  for (const BrokenCase& c : kBrokenCases) {
    SCOPED_TRACE(c.name);
    // A valid area comes first, so the error has to name the area that failed rather than simply
    // the first one.
    const CatalogueArea areas[] = {{"common", "ok = \"OK\"\n"}, {"player", c.document}};
    auto table = build_flat_table(areas);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error(), c.message);
  }
}

TEST(BuildFlatTable, NamesTheAreaOfADocumentThatIsNotToml) {
  const CatalogueArea areas[] = {{"common", "ok = \"OK\"\n"},
                                 {"shell", "ok = \"OK\"\nback = \"B\n"}};
  auto table = build_flat_table(areas);
  ASSERT_FALSE(table);
  EXPECT_TRUE(table.error().starts_with("catalogue area shell: ")) << table.error();
  // The column is left open, so the test does not depend on where in the line the parser notices
  // the error.
  EXPECT_NE(table.error().find("(line 2, column"), std::string::npos) << table.error();
}

} // namespace
} // namespace tembro_core::i18n
