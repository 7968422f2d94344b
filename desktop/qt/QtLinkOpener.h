// SPDX-License-Identifier: MIT
#pragma once

#include "desktop/LinkOpener.h"

namespace desktop {

// Opens http and https addresses in the desktop's default browser (xdg-open or the portal).
class QtLinkOpener final : public LinkOpener {
public:
    bool OpenLink(std::string_view address) override;
};

} // namespace desktop
