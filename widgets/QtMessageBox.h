// SPDX-License-Identifier: MIT
#pragma once

#include "desktop/MessageBox.h"

namespace widgets {

// A modal QMessageBox over the active window.
class QtMessageBox final : public desktop::MessageBoxService {
public:
    desktop::MsgBoxResult Show(std::string_view text, std::string_view title, desktop::MsgBoxButtons buttons,
                               desktop::MsgBoxIcon icon) override;
};

} // namespace widgets
