// SPDX-License-Identifier: MIT
#pragma once

#include "MessageBox.h"

namespace platform {

// A modal QMessageBox over the active window.
class QtMessageBox final : public MessageBoxService {
public:
    MsgBoxResult Show(std::string_view text, std::string_view title, MsgBoxButtons buttons,
                      MsgBoxIcon icon) override;
};

} // namespace platform
