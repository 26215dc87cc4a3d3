#include "tally/failingoperations.h"

#include <array>

namespace korvelt {

namespace {

#define KORVELT_TABLE_ROW(group, name, offset, file) {#group "::" #name, group::name},
constexpr std::array kFailingOperations = std::to_array<FailingOperation>({
    KORVELT_FAILING_OPERATIONS(KORVELT_TABLE_ROW)
    // The run's own ends, whose sites the services keep.
    {"endsites::normalEndClose", endsites::normalEndClose},
    {"endsites::startUpFailureClose", endsites::startUpFailureClose},
    {"endsites::systemMemory", endsites::systemMemory},
});
#undef KORVELT_TABLE_ROW

}  // namespace

std::span<const FailingOperation> failingOperations() { return kFailingOperations; }

}  // namespace korvelt
