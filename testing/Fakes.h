// SPDX-License-Identifier: MIT
// Stand-ins for the desktop services, so the real windows run offscreen.
#pragma once

#include "desktop/CommonDialog.h"
#include "desktop/LinkOpener.h"
#include "desktop/MessageBox.h"
#include "desktop/Shell.h"

#include <optional>
#include <string>
#include <vector>

class RecordingLinks final : public desktop::LinkOpener {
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
    desktop::MsgBoxButtons buttons;
    desktop::MsgBoxIcon icon;
};

class ScriptedMessageBox final : public desktop::MessageBoxService {
public:
    desktop::MsgBoxResult Show(std::string_view text, std::string_view title, desktop::MsgBoxButtons buttons,
                               desktop::MsgBoxIcon icon) override {
        calls.push_back({std::string(text), std::string(title), buttons, icon});
        return answer;
    }
    std::vector<MessageBoxCall> calls;
    desktop::MsgBoxResult answer = desktop::MsgBoxResult::No;
};

// Cancels, unless a test gives it a path to choose.
class ScriptedDialog final : public desktop::FileDialogBackend {
public:
    std::optional<std::string> Run(const desktop::FileDialogRequest&) override { return answer; }
    std::optional<std::string> answer;
};

// Every file gets the one icon, when a test gives it one.
class OneIconSource final : public desktop::FileIconSource {
public:
    std::optional<desktop::FileType> TypeOf(const std::string&) override {
        if (!icon)
            return std::nullopt;
        return desktop::FileType{"test/any", "test-icon"};
    }
    std::optional<desktop::ArgbImage> Render(const std::string&, int) override { return icon; }
    std::optional<desktop::ArgbImage> icon;
};
