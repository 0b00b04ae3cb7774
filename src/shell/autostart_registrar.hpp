#pragma once
// Start at login: a per-user entry that the desktop session starts.

#include "support/result.hpp"

namespace velaro {

class AutostartRegistrar {
 public:
  virtual ~AutostartRegistrar() = default;

  virtual Result<bool> is_registered() = 0;
  virtual Status register_program() = 0;
  virtual Status unregister_program() = 0;
};

}  // namespace velaro
