// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace desktop {

enum class MsgBoxButtons { Ok, YesNo };
enum class MsgBoxIcon { None, Exclamation };
enum class MsgBoxResult { Ok = 1, Yes = 6, No = 7 };

// A modal message box; the first button is the default.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual MsgBoxResult Show(std::string_view text, std::string_view title, MsgBoxButtons buttons,
                              MsgBoxIcon icon) = 0;
};

} // namespace desktop
