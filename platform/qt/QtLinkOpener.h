// SPDX-License-Identifier: MIT
#pragma once

#include "LinkOpener.h"

namespace platform {

// Opens http and https addresses in the desktop's default browser (xdg-open or the portal).
class QtLinkOpener final : public LinkOpener {
public:
    bool OpenLink(std::string_view address) override;
};

} // namespace platform
