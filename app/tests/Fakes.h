// SPDX-License-Identifier: MIT
// Stand-ins for the desktop services, so the real windows run offscreen.
#pragma once

#include "CommonDialog.h"
#include "LinkOpener.h"
#include "MessageBox.h"
#include "Shell.h"

#include <optional>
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

// Cancels, unless a test gives it a path to choose.
class ScriptedDialog final : public platform::FileDialogBackend {
public:
    std::optional<std::string> Run(const platform::FileDialogRequest&) override { return answer; }
    std::optional<std::string> answer;
};

// Every file gets the one icon, when a test gives it one.
class OneIconSource final : public platform::FileIconSource {
public:
    std::optional<platform::FileType> TypeOf(const std::string&) override {
        if (!icon)
            return std::nullopt;
        return platform::FileType{"test/any", "test-icon"};
    }
    std::optional<platform::ArgbImage> Render(const std::string&, int) override { return icon; }
    std::optional<platform::ArgbImage> icon;
};
