// SPDX-License-Identifier: MIT
// The splash window's text controls, drawn at build time so that its first frame shows without
// laying out text: what their look depends on, and the pictures.
#pragma once

#include <QPixmap>

#include <string>
#include <vector>

namespace artwork {

// What the controls' look depends on beyond the program's own code and fonts: Qt, the style, the
// palette, the screen's pixel ratio. Pictures drawn under another stand in nowhere.
std::string SplashLook();

// The pictures of frmSplash::TextControls drawn at build time, in that order; none where this
// display's look differs from the one they were drawn under.
std::vector<QPixmap> SplashStandIns();

} // namespace artwork
