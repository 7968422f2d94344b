// SPDX-License-Identifier: MIT
// The maker's web site, fixed at build time (SiteAddress and SiteDomain in CMake).
#pragma once

#include "BuildSettings.h"

#include <string_view>

namespace links {

inline constexpr std::string_view SiteAddress = GLYPHGRAB_SITE_ADDRESS;
inline constexpr std::string_view SiteDomain = GLYPHGRAB_SITE_DOMAIN;

inline constexpr std::string_view HomePage = GLYPHGRAB_SITE_ADDRESS;
inline constexpr std::string_view SignUpPage =
    GLYPHGRAB_SITE_ADDRESS "/index.php?option=com_user&task=register&Itemid=2";
inline constexpr std::string_view DownloadsArticle =
    GLYPHGRAB_SITE_ADDRESS "/index.php?option=com_content&view=article&id=45&Itemid=27";

} // namespace links
