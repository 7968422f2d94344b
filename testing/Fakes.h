// SPDX-License-Identifier: MIT
// Stand-ins for the desktop services, so the real commands and windows run offscreen.
#pragma once

#include "desktop/CommonDialog.h"
#include "desktop/LinkOpener.h"
#include "desktop/MessageBox.h"
#include "desktop/Shell.h"

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Answers each dialog with the next scripted answer (nullopt: Cancel), then with otherwise, and
// keeps every request.
class ScriptedDialog final : public desktop::FileDialogBackend {
public:
    std::deque<std::optional<std::string>> answers;
    std::optional<std::string> otherwise;
    std::vector<desktop::FileDialogRequest> requests;
    std::vector<std::string>* log = nullptr; // gets "dialog" for each one shown
    std::function<void(const desktop::FileDialogRequest&)> onShow;

    std::optional<std::string> Run(const desktop::FileDialogRequest& request) override {
        if (log)
            log->emplace_back("dialog");
        if (onShow)
            onShow(request);
        requests.push_back(request);
        if (answers.empty())
            return otherwise;
        std::optional<std::string> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

// Paths map to icon names, icon names to images; renders counts the Render calls, so a test sees
// the image list's cache work.
class TableSource : public desktop::FileIconSource {
public:
    std::map<std::string, std::string> iconOf;
    std::map<std::string, raster::ArgbImage> images;
    int renders = 0;
    bool throws = false;

    // The file at path gets image, under an icon name of its own.
    void Add(const std::string& path, raster::ArgbImage image) {
        iconOf[path] = path;
        images[path] = std::move(image);
    }

    // A path the table does not know is a file that is not there.
    desktop::IconOr<desktop::FileType> TypeOf(const std::string& path) override {
        if (throws)
            throw std::runtime_error("lookup failed");
        const auto it = iconOf.find(path);
        if (it == iconOf.end())
            return desktop::IconFailure::FromErrno(ENOENT);
        return desktop::FileType{"test/" + it->second, it->second};
    }
    std::optional<raster::ArgbImage> Render(const std::string& iconName, int) override {
        ++renders;
        const auto it = images.find(iconName);
        if (it == images.end())
            return std::nullopt;
        return it->second;
    }
};

// Every file gets the one icon, when a test gives it one.
class OneIconSource final : public desktop::FileIconSource {
public:
    desktop::IconOr<desktop::FileType> TypeOf(const std::string&) override {
        if (!icon)
            return desktop::IconFailure::NoIconFound();
        return desktop::FileType{"test/any", "test-icon"};
    }
    std::optional<raster::ArgbImage> Render(const std::string&, int) override { return icon; }
    std::optional<raster::ArgbImage> icon;
};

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

// Keeps every message and gives the scripted answer.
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

// A uniform size x size image of one 0xAARRGGBB colour.
inline raster::ArgbImage SolidImage(std::uint32_t argb, int size = 32) {
    raster::ArgbImage image;
    image.width = image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), argb);
    return image;
}

} // namespace testing_support
