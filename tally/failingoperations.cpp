/*
 * Expands the header's row lists into one compile-time table, pairing each "space::name" with its
 * call site, and hands out a view of it that stays valid throughout the run.
 */
#include "tally/failingoperations.h"

#include <array>

namespace korvelt {

namespace {

#define KORVELT_FAILING_OPERATION(space, name, ...) \
  FailingOperation{#space "::" #name, space::name},

constexpr std::array kFailingOperations =
    std::to_array<FailingOperation>({KORVELT_FAILING_OPERATIONS(KORVELT_FAILING_OPERATION)
                                         KORVELT_END_SITES(KORVELT_FAILING_OPERATION)});

#undef KORVELT_FAILING_OPERATION

}  // namespace

std::span<const FailingOperation> failingOperations() { return kFailingOperations; }

}  // namespace korvelt
