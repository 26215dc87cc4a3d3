#pragma once
// For tests: what RunError an operation raises, as its code or as nothing when it returns.

#include <optional>

#include "runtime/runerror.h"

namespace korvelt {

template <class Operation>
std::optional<ErrorCode> raisedBy(Operation&& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.code();
  }
  return std::nullopt;
}

// The code as a number, 0 when the operation raised nothing.
template <class Operation>
int raisedCode(Operation&& operation) {
  std::optional<ErrorCode> code = raisedBy(operation);
  return code ? static_cast<int>(*code) : 0;
}

}  // namespace korvelt
