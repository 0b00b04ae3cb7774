#pragma once
// The program's command line: its options, what each asks of the widget, and
// the usage text. One table feeds the parser and `--help`; the man page is
// written by hand and a test holds the two together.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaro {

// What a launch asks of the widget. `start` is a launch without an option:
// start the widget, or bring the running one forward.
enum class LaunchRequest { start, show, hide, toggle, refresh, unlock, quit };

struct CommandLineOption {
  std::string_view short_name;  // "" when there is none
  std::string_view long_name;   // "--show"
  std::string_view description;
  std::string_view argument = "";  // "[FILE]" for an option that may take one
};

inline constexpr std::array<CommandLineOption, 6> request_options = {{
    {"", "--show", "show the widget and give it the focus (starts it when none runs)"},
    {"", "--hide", "hide the widget"},
    {"", "--toggle", "hide the widget when it is shown, show it when it is hidden"},
    {"", "--refresh", "ask the widget to read the balance again now"},
    {"", "--unlock",
     "let the locked widget take the pointer again; with none\n"
     "running, clear the stored lock so that the next start is unlocked"},
    {"", "--quit", "quit the widget"},
}};
// Same order as `request_options`.
inline constexpr std::array<LaunchRequest, 6> option_requests = {LaunchRequest::show,   LaunchRequest::hide,
                                                                 LaunchRequest::toggle, LaunchRequest::refresh,
                                                                 LaunchRequest::unlock, LaunchRequest::quit};

inline constexpr std::array<CommandLineOption, 2> information_options = {{
    {"-h", "--help", "print this help and exit"},
    {"", "--version", "print the version and exit"},
}};

// Carried out by the launch itself, never by the running widget: it reads
// the files directly, so it works with or without a widget running.
inline constexpr CommandLineOption export_history_option = {
    "", "--export-history",
    "write the spending history as CSV to FILE, or to standard\n"
    "output without one, and exit; works with or without a\n"
    "widget running",
    "[FILE]"};

// Also carried out by the launch itself: it asks the running widget, which
// it never starts, or reads the spending history.
inline constexpr CommandLineOption status_option = {"", "--status",
                                                    "print the active key's figures as one line for a bar, or\n"
                                                    "as one JSON object with =json (for Waybar: text, alt,\n"
                                                    "tooltip, class, percentage, and the figures), and exit",
                                                    "[=json]"};
inline constexpr CommandLineOption follow_option = {"", "--follow",
                                                    "with --status: print a line now and one at each change of\n"
                                                    "the figures, until the widget quits"};

struct ParsedCommandLine {
  enum class Kind { run, help, version, export_history, status, usage_error };
  Kind kind = Kind::run;
  LaunchRequest request = LaunchRequest::start;
  std::string error;  // for usage_error: one line, e.g. "unknown option --shwo"
  // For export_history: where the CSV goes; none for standard output.
  std::optional<std::string> export_file;
  // For status: the JSON object rather than the line; a line at each change.
  bool status_json = false;
  bool follow = false;
};

// `arguments` without the program name (and without the toolkit's own
// options, which the toolkit takes out first). `--help` and `--version` win
// over the rest; at most one request per launch, or `--export-history` with
// its FILE (the next argument, when it does not start with a dash), or
// `--status` (`--status=json`) with or without `--follow`; no other plain
// arguments.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

// The full `--help` text; `program` is the name in the usage line.
std::string usage_text(std::string_view program);
// "velaro-balance-float 0.1.0"
std::string version_text(std::string_view program);

// The words that carry a request between two copies over the instance
// socket: the option's name without dashes ("quit"), "start" for none.
std::string_view request_word(LaunchRequest request);
std::optional<LaunchRequest> request_from_word(std::string_view word);

}  // namespace velaro
