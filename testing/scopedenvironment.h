#pragma once
// For tests: an environment variable set for the rest of a scope and put back after it, so
// that a test can choose TERM or the locale without leaking it into the next test.

#include <cstdlib>
#include <optional>
#include <string>

namespace korvelt {

// Sets an environment variable for the rest of the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace korvelt
