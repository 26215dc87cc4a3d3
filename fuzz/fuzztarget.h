#pragma once
// The entry that every fuzz target defines, with the signature libFuzzer calls. The same
// targets are built without libFuzzer into programs that replay the committed corpus, so that
// every test run checks the cases the fuzzers once found.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
