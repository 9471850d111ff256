// The hand-off line: how it is written, its budget, and what the reader refuses.
#include <tembro/instance/message.hpp>

#include <string>

#include <gtest/gtest.h>

#include <tembro/cli/positional_args.hpp>
#include <tembro/cli/resolve.hpp>

namespace tembro::instance {
namespace {

TEST(ForwardMessage, IsCompactWithItsKeysInOrderAndPipOnlyWhenWished) {
  // Covers what needs escaping and what does not: the quotes in the second path gain backslashes,
  // the accented letters stay as they are.
  ForwardMessage message{
      {"a.mp3", "/music/b \"x\".flac", "Bài hát.ogg"}, "/home/u/Downloads", true};
  EXPECT_EQ(
      message.to_json().value(),
      R"({"paths":["a.mp3","/music/b \"x\".flac","Bài hát.ogg"],"cwd":"/home/u/Downloads","pip":true})");
  // An empty list is still written as [], while a false pip leaves its key out.
  message = {{}, "/srv", false};
  EXPECT_EQ(message.to_json().value(), R"({"paths":[],"cwd":"/srv"})");
  // The byte 0xff cannot occur in UTF-8, so writing fails instead of sending an altered folder.
  message = {{}, "/bad\xff", false};
  EXPECT_FALSE(message.to_json());
}

TEST(ForwardMessage, ReadsWhatItWritesAndTheArrayForm) {
  const ForwardMessage message{{"a.mp3", "ü.flac"}, "/x", true};
  // The trailing newline that ends a line on the wire is accepted by the reader.
  EXPECT_EQ(read_message(message.to_json().value() + "\n").value(), message);
  // The array form goes by position: paths, folder, then pip, which may be left out and then reads
  // as false.
  EXPECT_EQ(read_message(R"([["a.mp3"],"/x",true])").value(),
            (ForwardMessage{{"a.mp3"}, "/x", true}));
  EXPECT_EQ(read_message(R"([[],"/x"])").value(), (ForwardMessage{{}, "/x", false}));
  EXPECT_EQ(read_message(R"({"paths":[],"cwd":"/x","pip":false})").value(),
            (ForwardMessage{{}, "/x", false}));
  // Keys may come in any order, and unknown ones are skipped with their nested values.
  EXPECT_EQ(read_message(R"({"version":3,"cwd":"/x","paths":["a"],"extra":{"k":[1]}})").value(),
            (ForwardMessage{{"a"}, "/x", false}));
}

TEST(ForwardMessage, RefusesMalformedLines) {
  const char* const refused[] = {
      R"({"paths":[],"cwd":"/x","cwd":"/y"})", // a key twice
      R"({"paths":[],"paths":[],"cwd":"/x"})",
      R"({"cwd":"/x"})",                 // no paths
      R"({"paths":[]})",                 // no cwd
      R"({"paths":"a.mp3","cwd":"/x"})", // wrong types
      R"({"paths":[1],"cwd":"/x"})",
      R"({"paths":[],"cwd":7})",
      R"({"paths":[],"cwd":"/x","pip":"yes"})",
      R"({"paths":[],"cwd":"/x"} {})", // something after the value
      R"({"paths":[],"cwd":"/x")",     // cut short
      R"(["a"])",
      R"("text")",
      "",
  };
  for (const char* line : refused) {
    auto read = read_message(line);
    ASSERT_FALSE(read) << line;
    EXPECT_EQ(read.error().kind, ErrorKind::InvalidData) << line;
    EXPECT_FALSE(read.error().text.empty()) << line;
  }
  // A duplicated key deeper down, inside a skipped value, is refused as well.
  EXPECT_FALSE(read_message(R"({"paths":[],"cwd":"/x","x":{"a":1,"a":2}})"));
}

TEST(ForwardMessage, TheBudgetKeepsTheLeadingPathsThatFitAndSkipsNonUtf8Ones) {
  const std::string long_path(1000, 'p');
  std::vector<std::string> candidates(100'000, long_path);
  // Placed second, so that paths after it must still be kept: a bad path is passed over and does
  // not end the list.
  candidates.insert(candidates.begin() + 1, "bad\xfe.mp3");
  const std::vector<std::string> kept = fit_budget(candidates, "/cwd", true);
  // Each path costs 1003 bytes in the line: 1000 letters, two quotes and a comma.
  ASSERT_GT(kept.size(), 1000u);
  ASSERT_LT(kept.size(), 1100u);
  for (const std::string& path : kept)
    EXPECT_EQ(path, long_path);
  const ForwardMessage fitted{kept, "/cwd", true};
  // The newline counts towards the limit, here and in the check with one more path.
  const std::string line = fitted.to_json().value() + "\n";
  EXPECT_LE(line.size(), kLineLimit);
  // One more path would not have fitted.
  std::vector<std::string> one_more = kept;
  one_more.push_back(long_path);
  const ForwardMessage too_many{one_more, "/cwd", true};
  EXPECT_GT(too_many.to_json().value().size() + 1, kLineLimit);
}

TEST(PositionalArgs, SkipsOptionsAndTheValuesOfThoseThatTakeOne) {
  // The program name goes first. The values 2, "x y" and 0 go with their options, while b.ogg
  // stays because --background takes none. An unknown -x counts as a path, and bytes that are not
  // UTF-8 pass through.
  EXPECT_EQ(
      cli::positional_args({"tembrox", "a.mp3", "--pip", "--display", "2", "--keys", "x y",
                            "--dock-action", "0", "--background", "-x", "b.ogg", "bad\xff--"}),
      (std::vector<std::string>{"a.mp3", "-x", "b.ogg", "bad\xff--"}));
  EXPECT_TRUE(cli::positional_args({"tembrox"}).empty());
  EXPECT_TRUE(cli::positional_args({}).empty());
}

TEST(ResolveAudioPaths, KeepsAudioFilesMadeAbsoluteLexically) {
  using P = std::filesystem::path;
  // The last extension decides, in either case, so x.mp3.txt is dropped and x.txt.mp3 kept. A bare
  // .mp3 is a name without an extension, and album.mp3/.. folds to the folder itself. From /home/u
  // three steps up stop at the root, giving /up.m4a.
  EXPECT_EQ(cli::resolve_audio_paths({"a.MP3", "/m/b.flac", "sub/../c.ogg", "/m//./d.wav",
                                      "notes.txt", "song", ".mp3", "album.mp3/..", "x.mp3.txt",
                                      "x.txt.mp3", "../../../up.m4a"},
                                     "/home/u"),
            (std::vector<P>{"/home/u/a.MP3", "/m/b.flac", "/home/u/c.ogg", "/m/d.wav",
                            "/home/u/x.txt.mp3", "/up.m4a"}));
  // Without a folder a relative path cannot be made absolute and is dropped.
  EXPECT_EQ(cli::resolve_audio_paths({"rel.mp3", "/abs.mp3"}, ""), (std::vector<P>{"/abs.mp3"}));
}

} // namespace
} // namespace tembro::instance
