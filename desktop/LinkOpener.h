// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace desktop {

// Hands a web address to the desktop's default browser. A link that cannot be opened is dropped:
// the result is only for the caller's curiosity, never shown.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool OpenLink(std::string_view address) = 0;
};

} // namespace desktop
