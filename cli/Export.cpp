// SPDX-License-Identifier: MIT
#include "cli/Export.h"

#include "acquire/Browse.h"
#include "cli/OutputNames.h"
#include "cli/PictureFit.h"
#include "cli/SizedIcon.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "export/FileSink.h"
#include "export/IconWriter.h"
#include "export/ModernIcon.h"
#include "export/PreviewIcon.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int PreviewSize = 32;

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line on a terminal, rewritten for each input and wiped before any message.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool shown, std::size_t total)
        : err_(err), shown_(shown), total_(total) {}
    ~ProgressLine() { Clear(); }

    void Show(std::size_t done) {
        if (!shown_)
            return;
        err_ << "\r\033[K" << ProgramName << ": " << done << "/" << total_ << std::flush;
        visible_ = true;
    }
    void Clear() {
        if (visible_)
            err_ << "\r\033[K" << std::flush;
        visible_ = false;
    }

private:
    std::ostream& err_;
    bool shown_;
    std::size_t total_;
    bool visible_ = false;
};

void DrawInput(const Options& options, desktop::Shell& shell, desktop::PictureBox& preview,
               const std::string& input) {
    switch (options.kind) {
    case InputKind::File: {
        // The shell answers "no icon" for a file that is not there; say why instead.
        struct stat st {};
        if (::lstat(input.c_str(), &st) != 0)
            throw InputError(std::strerror(errno));
        if (!acquire::DrawFileIcon(shell, preview, input))
            throw InputError("no icon found");
        return;
    }
    case InputKind::Picture: {
        const desktop::ArgbImage picture = LoadFittedPicture(input, PreviewSize);
        desktop::DrawThroughAlpha(preview.hDC(), (PreviewSize - picture.width) / 2,
                                  (PreviewSize - picture.height) / 2, picture);
        return;
    }
    }
}

std::string Reason(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

// A folder for --into that is not there or not a folder fails every input alike.
std::optional<std::string> FolderProblem(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    return std::nullopt;
}

} // namespace

int RunExport(const Options& options, desktop::Shell& shell, std::ostream& err, Progress progress) {
    std::optional<OutputNames> names;
    if (options.into) {
        if (const auto problem = FolderProblem(*options.into)) {
            err << ProgramName << ": " << *options.into << ": " << *problem << "\n";
            return 1;
        }
        names.emplace(fs::path(*options.into), options.existing);
    }

    const std::size_t total = options.inputs.size();
    ProgressLine line(err, progress == Progress::OnTerminal && total > 1, total);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& input = options.inputs[i];
        line.Show(i + 1);
        fs::path output;
        try {
            desktop::PictureBox preview(PreviewSize, PreviewSize, desktop::KeyColor);
            std::vector<glyphgrab::ModernIconEntry> sized;
            if (options.sizes.empty())
                DrawInput(options, shell, preview, input);
            else
                sized = SizedIcon(
                    [&](int size) {
                        return options.kind == InputKind::File ? DrawFileIconAt(shell, input, size)
                                                               : LoadFittedPicture(input, size);
                    },
                    options.sizes);
            output = names ? names->Claim(IconStem(input)) : fs::path(options.output);
            try {
                if (options.sizes.empty()) {
                    const glyphgrab::PreviewCapture capture = glyphgrab::CapturePreview(preview.hDC());
                    glyphgrab::FileSink file(output);
                    glyphgrab::WriteIcon(file, capture.hDC());
                    file.Commit();
                } else {
                    glyphgrab::FileSink file(output);
                    glyphgrab::WriteModernIcon(file, sized);
                    file.Commit();
                }
            } catch (const std::exception& error) {
                if (names)
                    names->Release(output);
                throw InputError("cannot write " + output.native() + ": " + Reason(error));
            }
        } catch (const std::exception& error) {
            line.Clear();
            err << ProgramName << ": " << input << ": " << Reason(error) << "\n" << std::flush;
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

} // namespace cli
