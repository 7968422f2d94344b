// SPDX-License-Identifier: MIT
#include "app/BakedArtwork.h"
#include "app/SplashLook.h"

#include <cstdint>

namespace artwork {

namespace baked {
// In the source that bake_splash writes.
extern const char kSplashLook[];
extern const int kSplashControls;
extern const int kSplashControlSizes[];
extern const std::uint32_t* const kSplashControlPixels[];
} // namespace baked

std::vector<QPixmap> SplashStandIns() {
    // Any difference in the whole string gives no pictures, and the window lays out its own text.
    if (SplashLook() != baked::kSplashLook)
        return {};
    std::vector<QPixmap> pictures;
    // The sizes run in pairs: control i's width is at 2 * i and its height at 2 * i + 1, so
    // control 1 reads entries 2 and 3.
    for (int i = 0; i < baked::kSplashControls; ++i) {
        pictures.push_back(BakedPixmap(baked::kSplashControlPixels[i], baked::kSplashControlSizes[2 * i],
                                       baked::kSplashControlSizes[2 * i + 1], QImage::Format_RGB32));
    }
    return pictures;
}

} // namespace artwork
