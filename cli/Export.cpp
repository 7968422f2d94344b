// SPDX-License-Identifier: MIT
#include "cli/Export.h"

#include "acquire/Browse.h"
#include "cli/OutputNames.h"
#include "cli/PictureFit.h"
#include "cli/Quoting.h"
#include "cli/SameFile.h"
#include "cli/SizedIcon.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "export/IconWriter.h"
#include "export/PreviewIcon.h"
#include "formats/ModernIcon.h"
#include "io/FileSink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr int PreviewSize = 32;
// Icons written before one sync; each holds a descriptor open until then, well under the usual
// limit of 1024.
constexpr std::size_t GroupSize = 128;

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

// Said with the choice, so a batch's messages tell a missing icon from a broken file.
std::string ChoiceFailure(formats::IconChoice choice, const desktop::IconFailure& failure) {
    if (failure.cause() == desktop::IconFailure::Cause::Unreadable &&
        failure.readError() == formats::ReadError::NoSuchIcon)
        return "no icon " + IconChoiceText(choice) + " in the file";
    return "icon " + IconChoiceText(choice) + ": " + failure.Text();
}

void DrawInput(const Options& options, desktop::Shell& shell, PictureFit* pictures,
               desktop::PictureBox& preview, const std::string& input) {
    switch (options.kind) {
    case InputKind::File: {
        if (options.icon) {
            // The icon chosen, drawn as Browse draws the one it shows.
            desktop::IconOr<raster::ArgbImage> icon = shell.FileIconAt(input, PreviewSize, options.icon);
            if (!icon)
                throw InputError(ChoiceFailure(*options.icon, icon.error()));
            preview.ClearPicture();
            raster::DrawThroughAlpha(preview.hDC(), 0, 0, *icon);
            return;
        }
        if (!acquire::DrawFileIcon(shell, preview, input))
            throw InputError(shell.LastFailure().Text());
        return;
    }
    case InputKind::Picture: {
        const raster::ArgbImage picture = pictures->LoadFitted(input, PreviewSize);
        raster::DrawThroughAlpha(preview.hDC(), (PreviewSize - picture.width) / 2,
                                 (PreviewSize - picture.height) / 2, picture);
        return;
    }
    }
}

// The one place the exporter asks the icon writer for its bytes.
void WritePreview(formats::ByteSink& sink, const desktop::PictureBox& preview) {
    const glyphgrab::PreviewCapture capture = glyphgrab::CapturePreview(preview.hDC());
    glyphgrab::WriteIcon(sink, capture.hDC());
}

// One input's icon, ready to be written to whichever sink its name gets.
using IconBytes = std::function<void(formats::ByteSink&)>;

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

bool Taken(const std::system_error& error) {
    return error.code() == std::errc::file_exists;
}

// An icon written but not yet under its name.
struct Pending {
    std::size_t input;
    std::string stem;
    std::string name;
    std::unique_ptr<io::FileSink> sink;
};

class Run {
public:
    Run(const Options& options, desktop::Shell& shell, sandbox::BoundedDecoder& decoder, std::ostream& err,
        Progress progress, BatchSync sync)
        : options_(options), shell_(shell), err_(err),
          line_(err, progress == Progress::OnTerminal && options.inputs.size() > 1, options.inputs.size()),
          sync_(sync), inputs_(options) {
        if (options.kind == InputKind::Picture)
            pictures_.emplace(decoder);
    }

    int Go() {
        if (options_.into) {
            if (const auto problem = FolderProblem(*options_.into)) {
                err_ << ProgramName << ": " << QuotedName(*options_.into) << ": " << *problem << "\n";
                return 1;
            }
            names_.emplace(fs::path(*options_.into), options_.existing);
        }
        for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
            line_.Show(i + 1);
            try {
                const std::string& input = options_.inputs[i];
                desktop::PictureBox preview(PreviewSize, PreviewSize, desktop::KeyColor);
                std::vector<formats::ModernIconEntry> sized;
                IconBytes write;
                if (options_.sizes.empty()) {
                    DrawInput(options_, shell_, pictures_ ? &*pictures_ : nullptr, preview, input);
                    write = [&preview](formats::ByteSink& sink) { WritePreview(sink, preview); };
                } else {
                    // Every size of one input in one query: one clock and one memory cap for it.
                    sized = SizedIcon(options_.kind == InputKind::File
                                          ? FileIcons(input)
                                          : pictures_->LoadFitted(input, options_.sizes),
                                      options_.sizes);
                    write = [&sized](formats::ByteSink& sink) { formats::WriteModernIcon(sink, sized); };
                }
                if (names_)
                    Stage(i, write);
                else
                    WriteSingle(write);
                if (options_.kind == InputKind::File)
                    NoteOwnIconRefused(i);
            } catch (const SameFile& same) {
                Say(same.what());
            } catch (const std::exception& error) {
                Fail(i, Reason(error));
            }
        }
        Flush();
        return failed_ == 0 ? 0 : 1;
    }

private:
    std::vector<raster::ArgbImage> FileIcons(const std::string& input) {
        if (!options_.icon)
            return DrawFileIconsAt(shell_, input, options_.sizes);
        desktop::IconOr<std::vector<raster::ArgbImage>> icons =
            shell_.FileIconsAt(input, options_.sizes, options_.icon);
        if (!icons)
            throw InputError(ChoiceFailure(*options_.icon, icons.error()));
        return std::move(*icons);
    }

    // Written with its type's icon because the picture it carries was refused: said, not failed.
    void NoteOwnIconRefused(std::size_t input) {
        if (const auto& refusal = shell_.OwnIconRefusal()) {
            line_.Clear();
            err_ << ProgramName << ": " << QuotedName(options_.inputs[input])
                 << ": its own icon was not used: " << refusal->Text() << "\n"
                 << std::flush;
        }
    }

    void Fail(std::size_t input, const std::string& reason) {
        Say(QuotedName(options_.inputs[input]) + ": " + reason);
    }
    void Say(const std::string& failure) {
        line_.Clear();
        err_ << ProgramName << ": " << failure << "\n" << std::flush;
        ++failed_;
    }

    // FILE OUTPUT: replaced as Save replaces, synced before the program goes on.
    void WriteSingle(const IconBytes& write) {
        if (auto same = inputs_.Refusal(options_.output))
            throw *same;
        try {
            io::FileSink file(options_.output);
            formats::SinkFor sink(file);
            write(sink);
            file.Commit();
        } catch (const std::exception& error) {
            throw InputError("cannot write " + QuotedName(options_.output) + ": " + Reason(error));
        }
    }

    void Stage(std::size_t input, const IconBytes& write) {
        Pending pending{input, IconStem(options_.inputs[input]), {}, nullptr};
        pending.name = names_->Next(pending.stem);
        if (auto same = inputs_.Refusal(names_->Folder() / pending.name)) {
            names_->Release(pending.stem, pending.name);
            throw *same;
        }
        try {
            const io::Target kind =
                options_.existing == Existing::Replace ? io::Target::ReplaceEntry : io::Target::ClaimNewName;
            pending.sink = std::make_unique<io::FileSink>(names_->Folder() / pending.name, kind);
            formats::SinkFor sink(*pending.sink);
            write(sink);
        } catch (const std::exception& error) {
            names_->Release(pending.stem, pending.name);
            throw InputError("cannot write " + QuotedName((names_->Folder() / pending.name).native()) + ": " +
                             Reason(error));
        }
        if (sync_ == BatchSync::EachIcon) {
            Publish(pending, io::Durability::Synced);
            return;
        }
        pending_.push_back(std::move(pending));
        if (pending_.size() >= GroupSize)
            Flush();
    }

    // The icon under its name; a name another process took meanwhile sends it on to the next one.
    bool Publish(Pending& pending, io::Durability durability) {
        try {
            for (;;) {
                try {
                    pending.sink->Commit(durability);
                    return true;
                } catch (const std::system_error& error) {
                    if (!Taken(error) || options_.existing == Existing::Replace)
                        throw;
                    pending.name = names_->Next(pending.stem);
                    pending.sink->Rename(pending.name);
                }
            }
        } catch (const std::exception& error) {
            names_->Release(pending.stem, pending.name);
            Fail(pending.input, "cannot write " + QuotedName((names_->Folder() / pending.name).native()) +
                                    ": " + Reason(error));
            return false;
        }
    }

    // All written, one sync of the file system, then the renames, then the folder once: after a
    // power cut each name holds its old bytes or its complete new ones.
    void Flush() {
        if (pending_.empty())
            return;
        try {
            pending_.front().sink->SyncFileSystem();
        } catch (const std::exception& error) {
            for (Pending& pending : pending_) {
                names_->Release(pending.stem, pending.name);
                Fail(pending.input, "cannot write " + QuotedName((names_->Folder() / pending.name).native()) +
                                        ": " + Reason(error));
            }
            pending_.clear();
            return;
        }
        bool any = false;
        for (Pending& pending : pending_)
            any = Publish(pending, io::Durability::CallerSyncs) || any;
        if (any)
            pending_.front().sink->SyncFolder();
        pending_.clear();
    }

    const Options& options_;
    desktop::Shell& shell_;
    std::ostream& err_;
    ProgressLine line_;
    BatchSync sync_;
    InputFiles inputs_;
    std::optional<PictureFit> pictures_;
    std::optional<OutputNames> names_;
    std::vector<Pending> pending_;
    std::size_t failed_ = 0;
};

} // namespace

int RunExport(const Options& options, desktop::Shell& shell, sandbox::BoundedDecoder& decoder,
              std::ostream& err, Progress progress, BatchSync sync) {
    return Run(options, shell, decoder, err, progress, sync).Go();
}

} // namespace cli
