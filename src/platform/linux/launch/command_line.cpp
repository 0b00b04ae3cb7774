/*
 * Turns a launch's arguments into one ParsedCommandLine, and builds the usage text, the version
 * text and the words that stand for requests. Parsing and usage text read the same option tables,
 * so a spelling changed there changes in both. `request_options` and `option_requests` run in
 * parallel: an option and its request share an index, and both the parser and the word functions
 * rely on that order.
 */
#include "platform/linux/launch/command_line.hpp"

#include <algorithm>

#include "build_settings.hpp"

namespace velaro {
namespace {

// Descriptions start here, after at least two spaces, so a head of up to 12 characters stays on
// their line.
constexpr std::size_t option_column = 14;

// Without the empty check, an empty argument would match an option that has no short name.
bool names(const CommandLineOption& option, std::string_view argument) {
  return argument == option.long_name || (!option.short_name.empty() && argument == option.short_name);
}

ParsedCommandLine usage_error(std::string error) {
  ParsedCommandLine parsed;
  parsed.kind = ParsedCommandLine::Kind::usage_error;
  parsed.error = std::move(error);
  return parsed;
}

void append_option(std::string& text, const CommandLineOption& option) {
  std::string head = "  ";
  if (!option.short_name.empty()) head += std::string(option.short_name) + ", ";
  head += option.long_name;
  // "--export-history [FILE]", but "--status[=json]": a value after "=" is one word with the name.
  if (!option.argument.empty()) head += (option.argument.starts_with("[=") ? "" : " ") + std::string(option.argument);
  // A name too long for the column gets its description on the lines below.
  if (head.size() + 2 > option_column) head += "\n";
  // A head of 8 characters is padded to 14. One of 17 gains the newline, then 14 spaces, so its
  // description starts in the same column one line down.
  head.resize(head.back() == '\n' ? head.size() + option_column : option_column, ' ');
  text += head;
  // Continuation lines of a description line up under its first line.
  for (const char c : option.description) {
    text += c;
    if (c == '\n') text += std::string(option_column, ' ');
  }
  text += '\n';
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments) {
  bool help = false;
  bool version = false;
  // Compared by address: repeating an option is accepted, while two different ones are refused.
  const CommandLineOption* chosen = nullptr;
  std::optional<std::string> export_file;
  bool status_json = false;
  bool follow = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (names(follow_option, argument)) {
      follow = true;
      continue;
    }
    if (names(information_options[0], argument)) {
      help = true;
      continue;
    }
    if (names(information_options[1], argument)) {
      version = true;
      continue;
    }
    // Finding nothing is no error yet: the export and status branches below may still set
    // `option`, and only then is the end pointer refused.
    const CommandLineOption* option = std::find_if(request_options.begin(), request_options.end(),
                                                   [&](const CommandLineOption& o) { return names(o, argument); });
    if (names(export_history_option, argument)) {
      option = &export_history_option;
      // The next argument is consumed as the file unless it starts with "-", so `--export-history
      // --help` still shows the help.
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) export_file = arguments[++i];
    } else if (names(status_option, argument) || argument == std::string(status_option.long_name) + "=text" ||
               argument == std::string(status_option.long_name) + "=json") {
      option = &status_option;
      // The last spelling wins: `--status=json --status` gives text.
      status_json = argument.ends_with("=json");
    } else if (argument.starts_with(std::string(status_option.long_name) + "=")) {
      return usage_error("--status takes =json or =text, not " + argument.substr(status_option.long_name.size() + 1));
    } else if (option == request_options.end()) {
      if (argument.starts_with("-")) return usage_error("unknown option " + argument);
      return usage_error("unexpected argument " + argument);
    }
    if (chosen && chosen != option) {
      return usage_error(std::string(option->long_name) + " cannot be combined with " + std::string(chosen->long_name));
    }
    chosen = option;
  }
  // Checked after the loop so that `--follow` may stand before or after `--status`; help and
  // version win over a stray one.
  if (follow && chosen != &status_option && !help && !version) return usage_error("--follow goes with --status");
  ParsedCommandLine parsed;
  // Help beats version, and both beat a chosen option, but a wrong argument has already returned
  // its error from the loop.
  if (help) {
    parsed.kind = ParsedCommandLine::Kind::help;
  } else if (version) {
    parsed.kind = ParsedCommandLine::Kind::version;
  } else if (chosen == &export_history_option) {
    parsed.kind = ParsedCommandLine::Kind::export_history;
    parsed.export_file = std::move(export_file);
  } else if (chosen == &status_option) {
    parsed.kind = ParsedCommandLine::Kind::status;
    parsed.status_json = status_json;
    parsed.follow = follow;
  } else if (chosen) {
    // The option's distance from the start of its table picks the request; with nothing chosen,
    // `parsed` keeps its defaults.
    parsed.request = option_requests[static_cast<std::size_t>(chosen - request_options.begin())];
  }
  return parsed;
}

std::string usage_text(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]\n\n";
  text += std::string(build::product_name) +
          " keeps the balance of a Velaro API key in view.\n"
          "Without an option it starts the widget, or brings the running one forward.\n"
          "An option is carried out by the running widget.\n\n"
          "Options:\n";
  for (const auto& option : request_options) append_option(text, option);
  text += '\n';
  append_option(text, export_history_option);
  append_option(text, status_option);
  append_option(text, follow_option);
  text += '\n';
  for (const auto& option : information_options) append_option(text, option);
  text +=
      "\nExit status: 0 when done; 1 when it failed (--hide and --quit with no widget\n"
      "running, the widget could not start, or the history could not be read or\n"
      "written; --status showed no figures); 2 for a wrong command line.\n";
  return text;
}

std::string version_text(std::string_view program) { return std::string(program) + " " + build::version; }

// Drops the leading "--", so `--quit` becomes "quit"; a request without an option of its own
// becomes "start".
std::string_view request_word(LaunchRequest request) {
  for (std::size_t i = 0; i < option_requests.size(); ++i) {
    if (option_requests[i] == request) return request_options[i].long_name.substr(2);
  }
  return "start";
}

// The reverse of `request_word`: "start" is tested apart because there it is the fallback, not a
// table entry. An unknown word gives nullopt, and case matters.
std::optional<LaunchRequest> request_from_word(std::string_view word) {
  if (word == "start") return LaunchRequest::start;
  for (std::size_t i = 0; i < option_requests.size(); ++i) {
    if (request_options[i].long_name.substr(2) == word) return option_requests[i];
  }
  return std::nullopt;
}

}  // namespace velaro
