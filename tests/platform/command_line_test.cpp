/*
 * Checks how arguments become a parsed kind and request, how a request turns into a word and back,
 * and what is answered when no copy is running. The parser is tested with a table of argument
 * lists, each with its expected kind, request and error text. The last part works on a preferences
 * file in a temporary folder, because unlocking without a running copy edits that file directly.
 * Its tests check the exit status and message as well as what is on disk afterwards.
 */
#include "platform/linux/launch/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "platform/linux/launch/launch_requests.hpp"
#include "profiles/settings_files.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using Kind = ParsedCommandLine::Kind;

TEST(CommandLineTest, ParsesEachOptionAndRefusesTheRest) {
  struct Case {
    // Without the program's name: an empty list is a plain start.
    std::vector<std::string> arguments;
    Kind kind;
    // Means something only when the kind is run; every other kind is expected to leave it at
    // start.
    LaunchRequest request;
    // Empty unless the kind is a usage error. For two options that clash, the text names the later
    // one first: "--show --hide" gives "--hide cannot be combined with --show".
    std::string error;
  };
  // The rows fix an order of precedence: an unknown option beats help, help beats version, and
  // version beats a request. Repeating the same request is no clash.
  const Case cases[] = {
      {{}, Kind::run, LaunchRequest::start, ""},
      {{"--show"}, Kind::run, LaunchRequest::show, ""},
      {{"--hide"}, Kind::run, LaunchRequest::hide, ""},
      {{"--toggle"}, Kind::run, LaunchRequest::toggle, ""},
      {{"--refresh"}, Kind::run, LaunchRequest::refresh, ""},
      {{"--unlock"}, Kind::run, LaunchRequest::unlock, ""},
      {{"--quit"}, Kind::run, LaunchRequest::quit, ""},
      {{"--quit", "--quit"}, Kind::run, LaunchRequest::quit, ""},
      {{"--help"}, Kind::help, LaunchRequest::start, ""},
      {{"-h"}, Kind::help, LaunchRequest::start, ""},
      {{"--version"}, Kind::version, LaunchRequest::start, ""},
      // Information wins over a request, and help over the version.
      {{"--quit", "--help"}, Kind::help, LaunchRequest::start, ""},
      {{"--version", "-h"}, Kind::help, LaunchRequest::start, ""},
      {{"--unlock", "--version"}, Kind::version, LaunchRequest::start, ""},
      {{"--show", "--hide"}, Kind::usage_error, LaunchRequest::start, "--hide cannot be combined with --show"},
      {{"--shwo"}, Kind::usage_error, LaunchRequest::start, "unknown option --shwo"},
      {{"--show=yes"}, Kind::usage_error, LaunchRequest::start, "unknown option --show=yes"},
      {{"-q"}, Kind::usage_error, LaunchRequest::start, "unknown option -q"},
      {{"show"}, Kind::usage_error, LaunchRequest::start, "unexpected argument show"},
      {{"--export-history"}, Kind::export_history, LaunchRequest::start, ""},
      {{"--export-history", "out.csv"}, Kind::export_history, LaunchRequest::start, ""},
      {{"--export-history", "--show"},
       Kind::usage_error,
       LaunchRequest::start,
       "--show cannot be combined with --export-history"},
      {{"--export-history", "a.csv", "b.csv"}, Kind::usage_error, LaunchRequest::start, "unexpected argument b.csv"},
      {{"--export-history", "out.csv", "--help"}, Kind::help, LaunchRequest::start, ""},
      // A wrong option is never hidden behind --help.
      {{"--bogus", "--help"}, Kind::usage_error, LaunchRequest::start, "unknown option --bogus"},
      {{"--status"}, Kind::status, LaunchRequest::start, ""},
      {{"--status=json", "--follow"}, Kind::status, LaunchRequest::start, ""},
      {{"--follow", "--status=text"}, Kind::status, LaunchRequest::start, ""},
      {{"--status=xml"}, Kind::usage_error, LaunchRequest::start, "--status takes =json or =text, not xml"},
      {{"--follow"}, Kind::usage_error, LaunchRequest::start, "--follow goes with --status"},
      {{"--status", "--quit"}, Kind::usage_error, LaunchRequest::start, "--quit cannot be combined with --status"},
      {{"--status", "--follow", "--help"}, Kind::help, LaunchRequest::start, ""},
  };
  for (const Case& c : cases) {
    // Joins the arguments into a label, since the rows have no names; it is empty for the row
    // without arguments.
    std::string shown;
    for (const auto& argument : c.arguments) shown += argument + " ";
    const ParsedCommandLine parsed = parse_command_line(c.arguments);
    EXPECT_EQ(parsed.kind, c.kind) << shown;
    EXPECT_EQ(parsed.request, c.request) << shown;
    EXPECT_EQ(parsed.error, c.error) << shown;
  }
  // No file name is told apart from a given one by an empty optional, not by an empty string.
  EXPECT_EQ(parse_command_line({"--export-history"}).export_file, std::nullopt);
  EXPECT_EQ(parse_command_line({"--export-history", "out.csv"}).export_file, "out.csv");
  // Plain --status means text, so it gives the same as =text, and --follow may stand on either
  // side of it.
  for (const auto& [arguments, json, follow] :
       {std::tuple{std::vector<std::string>{"--status"}, false, false},
        std::tuple{std::vector<std::string>{"--status=json"}, true, false},
        std::tuple{std::vector<std::string>{"--follow", "--status=json"}, true, true},
        std::tuple{std::vector<std::string>{"--status=text", "--follow"}, false, true}}) {
    const ParsedCommandLine parsed = parse_command_line(arguments);
    EXPECT_EQ(parsed.status_json, json) << arguments.front();
    EXPECT_EQ(parsed.follow, follow) << arguments.front();
  }
}

TEST(CommandLineTest, SocketWordsNameEveryRequestAndNothingElse) {
  for (const LaunchRequest request :
       {LaunchRequest::start, LaunchRequest::show, LaunchRequest::hide, LaunchRequest::toggle, LaunchRequest::refresh,
        LaunchRequest::unlock, LaunchRequest::quit}) {
    // Compares an optional with a value, so a word that is not recognized fails here instead of
    // matching some default request. A request added to the enum must be added to this list by
    // hand.
    EXPECT_EQ(request_from_word(request_word(request)), request) << request_word(request);
  }
  EXPECT_EQ(request_word(LaunchRequest::quit), "quit");
  EXPECT_EQ(request_word(LaunchRequest::start), "start");
  // Matching is exact: no change of case, no trimming, no dashes. Help and version are options of
  // the command line but not requests, so they have no word.
  for (const char* word : {"", "QUIT", "--quit", "quit ", "help", "version"}) {
    EXPECT_FALSE(request_from_word(word).has_value()) << word;
  }
}

class NoRunningCopyTest : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  // Not created here: each test starts without the file and writes it only if it needs a stored
  // lock.
  std::filesystem::path preferences = folder / "preferences.json";
};

// An answer means the command ends there with that message and status; an empty optional means the
// caller goes on to start the widget.
TEST_F(NoRunningCopyTest, HideAndQuitFailOthersStartTheWidget) {
  for (const LaunchRequest request : {LaunchRequest::hide, LaunchRequest::quit}) {
    const auto answer = answer_without_running_copy(request, preferences);
    // Stops before the answer is dereferenced below, which would be undefined when it is empty.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->exit_status, 1);
    EXPECT_TRUE(answer->is_error);
    // The message is a single line without its newline, so whoever prints it adds one.
    EXPECT_EQ(answer->message.find('\n'), std::string::npos);
  }
  for (const LaunchRequest request :
       {LaunchRequest::start, LaunchRequest::show, LaunchRequest::toggle, LaunchRequest::refresh}) {
    EXPECT_FALSE(answer_without_running_copy(request, preferences).has_value()) << request_word(request);
  }
  // Covers all six requests above: none of them may create the preferences as a side effect.
  EXPECT_FALSE(std::filesystem::exists(preferences));
}

TEST_F(NoRunningCopyTest, UnlockClearsAStoredLockAndKeepsTheRest) {
  // The first field is the lock. The others are given mixed values so that a reset to one common
  // value would show in the comparison below.
  ASSERT_TRUE(persist_preferences(preferences, WidgetPreferences{true, false, true, "en"}).ok());
  const auto answer = answer_without_running_copy(LaunchRequest::unlock, preferences);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->exit_status, 0);
  EXPECT_FALSE(answer->is_error);
  EXPECT_NE(answer->message.find("cleared the stored lock"), std::string::npos) << answer->message;
  // Compares the whole struct: the lock goes from true to false and the other three fields stay as
  // stored.
  EXPECT_EQ(load_preferences(preferences), (WidgetPreferences{false, false, true, "en"}));
  // Written by the settings writer: the previous file is kept as the backup.
  EXPECT_TRUE(load_preferences(backup_path(preferences)).locked);
}

// Having nothing to unlock counts as success, with status 0, and leaves no file of defaults
// behind.
TEST_F(NoRunningCopyTest, UnlockWithoutAStoredLockWritesNothing) {
  const auto answer = answer_without_running_copy(LaunchRequest::unlock, preferences);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(preferences));
}

TEST_F(NoRunningCopyTest, UnlockThatCannotWriteSaysSoAndFails) {
  ASSERT_TRUE(persist_preferences(preferences, WidgetPreferences{true, true, false, "zh-CN"}).ok());
  // A folder where the writer's temporary file would go.
  std::filesystem::create_directory(temporary_path(preferences));
  // The folder in the way stops the write even for root, which a read-only file would not.
  const auto answer = answer_without_running_copy(LaunchRequest::unlock, preferences);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->exit_status, 1);
  EXPECT_TRUE(answer->is_error);
  // The failed write must leave the old file whole, so the lock is still there to be cleared by
  // another try.
  EXPECT_TRUE(load_preferences(preferences).locked);
}

}  // namespace
}  // namespace velaro
