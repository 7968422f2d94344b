// SPDX-License-Identifier: MIT
// The shared file dialog cd1: its properties keep their values from one use to the next, and each
// command sets only those it names.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop {

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_NOREADONLYRETURN = 0x8000;

// Raised by ShowOpen/ShowSave on Cancel while CancelError is true.
class DialogCancelled : public std::runtime_error {
public:
    DialogCancelled() : std::runtime_error("Cancel was selected.") {}
};

struct FileFilter {
    std::string description; // "Icons (*.ico)"
    std::string pattern;     // "*.ico"
};

// "Description|pattern|Description|pattern"; an odd trailing description gets the pattern "*".
std::vector<FileFilter> ParseFilter(const std::string& filter);

enum class FileDialogMode { Open, Save };

struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::Open;
    std::string fileName; // proposed name, may be empty
    std::string initDir;  // empty: the platform's default folder
    std::vector<FileFilter> filters;
    int selectedFilter = 0; // 0-based into filters
    std::uint32_t flags = 0;
};

// The modal dialog itself: Qt's in the program, a script in tests. nullopt means Cancel.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    virtual std::optional<std::string> Run(const FileDialogRequest& request) = 0;
};

class CommonDialog {
public:
    explicit CommonDialog(FileDialogBackend& backend) : backend_(backend) {}

    std::string FileName;
    std::string Filter;
    int FilterIndex = 0; // 1-based; 0 picks the first filter
    std::string InitDir;
    bool CancelError = true;
    std::uint32_t Flags = 0;

    void ShowOpen();
    void ShowSave();

private:
    void Show(FileDialogMode mode);
    FileDialogBackend& backend_;
};

} // namespace desktop
