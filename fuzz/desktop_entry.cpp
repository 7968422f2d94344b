// SPDX-License-Identifier: MIT
// A launcher's Icon key, through GLib's key-file parser and our wrapper of it.
#include "fuzz/Fuzzer.h"

#include "formats/DesktopEntry.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto icon = formats::DesktopEntryIcon(std::span<const std::uint8_t>(data, size));
    fuzz::Require(!icon || !icon->empty(), "a named icon is not empty");
    return 0;
}
