// SPDX-License-Identifier: MIT
#pragma once

namespace widgets {

// Gives the kit's own widgets their accessible roles (link or static text, graphic, status bar) and
// a link label its press action; Qt would report them as plain clients. Called by their
// constructors; installing twice does nothing.
void InstallAccessibleWidgets();

} // namespace widgets
