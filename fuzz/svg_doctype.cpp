// SPDX-License-Identifier: MIT
// The SVG DOCTYPE expansion the picture worker runs before any XML reader: whatever the input, a
// reason or a text at most the cap longer than what it was given.
#include "fuzz/Fuzzer.h"

#include "sandbox/SvgDoctype.h"
#include "sandbox/WorkerLoop.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const std::string expanded = sandbox::ExpandSvgDoctype(std::span(data, size));
        fuzz::Require(expanded.size() <= size + sandbox::kMaxEntityExpansion, "the expansion within its cap");
    } catch (const sandbox::DecodeRefused&) {
    }
    return 0;
}
