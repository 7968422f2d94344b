// SPDX-License-Identifier: MIT
// Stand-ins for the desktop services, so the real windows run offscreen.
#pragma once

#include "CommonDialog.h"
#include "LinkOpener.h"
#include "MessageBox.h"

#include <string>
#include <vector>

class RecordingLinks final : public platform::LinkOpener {
public:
    bool OpenLink(std::string_view address) override {
        requests.emplace_back(address);
        return succeed;
    }
    std::vector<std::string> requests;
    bool succeed = true;
};

struct MessageBoxCall {
    std::string text;
    std::string title;
    platform::MsgBoxButtons buttons;
    platform::MsgBoxIcon icon;
};

class ScriptedMessageBox final : public platform::MessageBoxService {
public:
    platform::MsgBoxResult Show(std::string_view text, std::string_view title,
                                platform::MsgBoxButtons buttons, platform::MsgBoxIcon icon) override {
        calls.push_back({std::string(text), std::string(title), buttons, icon});
        return answer;
    }
    std::vector<MessageBoxCall> calls;
    platform::MsgBoxResult answer = platform::MsgBoxResult::No;
};

class CancellingDialog final : public platform::FileDialogBackend {
public:
    std::optional<std::string> Run(const platform::FileDialogRequest&) override { return std::nullopt; }
};
