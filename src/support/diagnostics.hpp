#pragma once

#include <string_view>

namespace velaro {

// The program's only logging: one line on standard error.
void write_diagnostic(std::string_view line);

}  // namespace velaro
