#pragma once
// `--status`: the figures for a bar, from the running widget over its
// instance socket, else from the last reading the spending history kept.
// Needs no display and no bus, never starts a widget, never reads the
// credential store or asks the service.

#include <cstdio>
#include <filesystem>

namespace velaro {

struct StatusOptions {
  bool json = false;    // the JSON object instead of the line
  bool follow = false;  // a line at start and one at each change, until the widget quits
};

// Prints to `out`; gives the exit status: 0 when figures were shown (the
// last line's, when following), 1 when there were none.
int print_status(const std::filesystem::path& config_folder, StatusOptions options, std::FILE* out);

}  // namespace velaro
