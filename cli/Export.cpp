// SPDX-License-Identifier: MIT
#include "cli/Export.h"

#include "acquire/Browse.h"
#include "cli/OutputNames.h"
#include "cli/PictureFit.h"
#include "cli/Quoting.h"
#include "cli/SameFile.h"
#include "cli/SizedIcon.h"
#include "cli/Streams.h"
#include "desktop/KeyColor.h"
#include "desktop/PictureBox.h"
#include "export/IconWriter.h"
#include "export/PreviewIcon.h"
#include "formats/MacIconWriter.h"
#include "formats/ModernIcon.h"
#include "io/FileSink.h"
#include "io/FolderPath.h"
#include "raster/qt/QtPictures.h"

#include <sys/stat.h>
#include <unistd.h>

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

// One file of an input's output and where it goes: a place of the run (cli/OutputNames.h).
struct OutFile {
    std::size_t place;
    IconBytes write;
};

// An icon theme's folders for one size: "32x32/apps".
std::vector<std::string> SizeFolder(int size) {
    return {std::to_string(size) + "x" + std::to_string(size), "apps"};
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "/") + part;
    return text;
}

bool IsSet(const Options& options) {
    return options.format == Format::Png && options.sizes.size() > 1;
}

// A set of --image pictures has a scalable place too, filled when the picture is an SVG; it counts
// in every input's numbering, so one name holds across the set whichever files an input has.
bool HasScalable(const Options& options) {
    return IsSet(options) && options.kind == InputKind::Picture;
}

// The places every input of the run writes to: one file beside the others, or the set's folders.
std::vector<Place> PlacesOf(const Options& options) {
    switch (options.format) {
    case Format::Ico:
        return {{"", ".ico"}};
    case Format::Icns:
        return {{"", ".icns"}};
    case Format::Png:
        break;
    }
    if (!IsSet(options))
        return {{"", ".png"}};
    std::vector<Place> places;
    for (const int size : options.sizes)
        places.push_back({Joined(SizeFolder(size)), ".png"});
    if (HasScalable(options))
        places.push_back({"scalable/apps", ".svg"});
    return places;
}

std::vector<std::uint8_t> Png(const raster::ArgbImage& image) {
    std::vector<std::uint8_t> png = raster::EncodePng(image);
    if (png.empty())
        throw std::runtime_error("cannot encode the " + std::to_string(image.width) + "-pixel image as PNG");
    return png;
}

// Each size squared; the ARGB entries kept as pixels, the rest encoded.
std::vector<formats::MacIconImage> MacImages(const std::vector<raster::ArgbImage>& images,
                                             std::span<const int> sizes) {
    std::vector<formats::MacIconImage> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        raster::ArgbImage square = Squared(images[i], sizes[i]);
        formats::MacIconImage image;
        image.size = sizes[i];
        if (image.size >= 32)
            image.png = Png(square);
        if (image.size <= 32)
            image.argb = std::move(square.pixels);
        out.push_back(std::move(image));
    }
    return out;
}

IconBytes BytesOf(std::vector<std::uint8_t> bytes) {
    return [bytes = std::move(bytes)](formats::ByteSink& sink) { sink.Write(bytes); };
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

bool Taken(const std::system_error& error) {
    return error.code() == std::errc::file_exists;
}

// An input's files written but not yet under their name.
struct Pending {
    std::size_t input;
    std::string stem;
    std::string name; // without extension: the same in every place
    bool taken;       // numbered past names that were in DIR before
    std::vector<std::string> shown;
    std::vector<std::size_t> places;
    std::vector<std::unique_ptr<io::FileSink>> sinks;
};

class Run {
public:
    Run(const Options& options, desktop::Shell& shell, sandbox::BoundedDecoder& decoder, std::ostream& err,
        Progress progress, BatchSync sync)
        : options_(options), shell_(shell), err_(err),
          line_(err, progress == Progress::OnTerminal && options.inputs.size() > 1, options.inputs.size()),
          sync_(sync), inputs_(options), places_(PlacesOf(options)) {
        if (options.kind == InputKind::Picture)
            pictures_.emplace(decoder);
    }

    int Go() {
        if (options_.into) {
            if (const auto problem = FolderProblem(*options_.into)) {
                err_ << ProgramName << ": " << QuotedName(*options_.into) << ": " << *problem << "\n";
                return 1;
            }
            names_.emplace(fs::path(*options_.into), options_.existing, places_);
        } else if (options_.output == StandardStream && ::isatty(STDOUT_FILENO)) {
            err_ << ProgramName << ": refusing to write the icon to a terminal; redirect standard output\n";
            return 1;
        }
        for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
            line_.Show(i + 1);
            try {
                const std::string& input = options_.inputs[i];
                // Looked at before anything is read: a re-run costs a look-up an input.
                if (options_.existing == Existing::Skip && AlreadyThere(input)) {
                    ++skipped_;
                    continue;
                }
                desktop::PictureBox preview(PreviewSize, PreviewSize, desktop::KeyColor);
                std::vector<OutFile> files;
                if (options_.sizes.empty()) {
                    DrawInput(options_, shell_, pictures_ ? &*pictures_ : nullptr, preview, input);
                    files.push_back(
                        {0, [&preview](formats::ByteSink& sink) { WritePreview(sink, preview); }});
                } else if (HasScalable(options_)) {
                    files = WithScalable(i, pictures_->LoadWithSvg(input, options_.sizes));
                } else {
                    // Every size of one input in one query: one clock and one memory cap for it.
                    files = Encoded(options_.kind == InputKind::File
                                        ? FileIcons(input)
                                        : pictures_->LoadFitted(input, options_.sizes));
                }
                if (names_)
                    Stage(i, files);
                else
                    WriteSingle(i, files);
                if (options_.kind == InputKind::File)
                    NoteOwnIconRefused(i);
            } catch (const SameFile& same) {
                Say(same.what());
            } catch (const std::exception& error) {
                Fail(i, Reason(error));
            }
        }
        Flush();
        line_.Clear();
        Summary();
        return failed_ == 0 ? 0 : 1;
    }

private:
    // --skip-existing: the icon's own name is in DIR (from before this run), or OUTPUT exists.
    bool AlreadyThere(const std::string& input) const {
        if (names_)
            return names_->TakenBefore(IconStem(input));
        if (options_.output == StandardStream)
            return false;
        struct stat st {};
        return ::lstat(options_.output.c_str(), &st) == 0;
    }

    // Once at the end, so a re-run says what it did to the names without a line an input.
    void Summary() {
        const std::string where = options_.into ? QuotedName(*options_.into) : std::string();
        if (taken_ > 0)
            err_ << ProgramName << ": " << taken_ << (taken_ == 1 ? " name was" : " names were")
                 << " taken in " << where << (taken_ == 1 ? "; the icon was" : "; the icons were")
                 << " numbered (" << QuotedName(firstNumbered_) << ")\n";
        if (skipped_ == 0)
            return;
        if (options_.into)
            err_ << ProgramName << ": " << skipped_
                 << (skipped_ == 1 ? " input was skipped: its icon was"
                                   : " inputs were skipped: their icons were")
                 << " already in " << where << "\n";
        else
            err_ << ProgramName << ": " << QuotedName(options_.inputs.front())
                 << " was skipped: " << QuotedName(options_.output) << " is already there\n";
        err_ << std::flush;
    }

    std::vector<raster::ArgbImage> FileIcons(const std::string& input) {
        if (!options_.icon)
            return DrawFileIconsAt(shell_, input, options_.sizes);
        desktop::IconOr<std::vector<raster::ArgbImage>> icons =
            shell_.FileIconsAt(input, options_.sizes, options_.icon);
        if (!icons)
            throw InputError(ChoiceFailure(*options_.icon, icons.error()));
        return std::move(*icons);
    }

    // The set's PNGs and, of an SVG, the bytes the worker checked and drew them from: never
    // parsed here, written as they came.
    std::vector<OutFile> WithScalable(std::size_t input, sandbox::FittedPictures pictures) {
        std::vector<OutFile> files = Encoded(pictures.images);
        if (pictures.svg) {
            files.push_back({places_.size() - 1, BytesOf(std::move(*pictures.svg))});
        } else if (!pictures.noSvg.empty()) {
            line_.Clear();
            err_ << ProgramName << ": " << QuotedName(options_.inputs[input])
                 << ": no scalable picture in the set: " << pictures.noSvg << "\n"
                 << std::flush;
        }
        return files;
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

    // The files of one input from its pictures, one for each size.
    std::vector<OutFile> Encoded(const std::vector<raster::ArgbImage>& images) const {
        const std::span<const int> sizes = options_.sizes;
        switch (options_.format) {
        case Format::Ico: {
            auto entries = std::make_shared<std::vector<formats::ModernIconEntry>>(
                SizedIcon(images, sizes, options_.png256 ? Large256::Png : Large256::Bitmap));
            return {{0, [entries](formats::ByteSink& sink) { formats::WriteModernIcon(sink, *entries); }}};
        }
        case Format::Icns: {
            auto mac = std::make_shared<std::vector<formats::MacIconImage>>(MacImages(images, sizes));
            return {{0, [mac](formats::ByteSink& sink) { formats::WriteMacIcon(sink, *mac); }}};
        }
        case Format::Png:
            break;
        }
        std::vector<OutFile> files;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            files.push_back({i, BytesOf(Png(Squared(images[i], sizes[i])))});
        return files;
    }

    // Each file of a set, replaced where it was, or all of one file: Stage's rules or FILE OUTPUT's.
    std::unique_ptr<io::FileSink> OpenSink(const fs::path& base, const Place& place, const std::string& name,
                                           io::Target kind, io::MissingBase missing) const {
        const fs::path shown = base / OutputNames::At(place, name);
        if (place.folder.empty())
            return std::make_unique<io::FileSink>(shown, kind);
        const io::Fd folder = io::OpenFolderPath(base.native(), SplitFolder(place.folder), missing);
        return std::make_unique<io::FileSink>(folder, name + place.extension, shown.native(), kind);
    }

    static std::vector<std::string> SplitFolder(const std::string& folder) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= folder.size();) {
            const std::size_t end = std::min(folder.find('/', at), folder.size());
            parts.push_back(folder.substr(at, end - at));
            at = end + 1;
        }
        return parts;
    }

    // FILE OUTPUT: replaced as Save replaces, synced before the program goes on. A set goes into
    // OUTPUT as a folder, made when missing, each file replaced as --into --force replaces.
    void WriteSingle(std::size_t input, const std::vector<OutFile>& files) {
        const bool set = IsSet(options_);
        const std::string name = IconStem(options_.inputs[input]);
        for (const OutFile& file : files) {
            const Place& place = places_[file.place];
            const fs::path target =
                set ? fs::path(options_.output) / OutputNames::At(place, name) : fs::path(options_.output);
            if (auto same = inputs_.Refusal(target))
                throw *same;
            if (!set && options_.output == StandardStream) {
                ToStandardOutput(file);
                continue;
            }
            try {
                std::unique_ptr<io::FileSink> sink =
                    set ? OpenSink(options_.output, place, name, io::Target::ReplaceEntry,
                                   io::MissingBase::Create)
                        : std::make_unique<io::FileSink>(options_.output);
                formats::SinkFor bytes(*sink);
                file.write(bytes);
                sink->Commit();
            } catch (const std::exception& error) {
                throw InputError("cannot write " + QuotedName(target.native()) + ": " + Reason(error));
            }
        }
    }

    // Whole or not at all: a failed encoding leaves nothing on the stream.
    static void ToStandardOutput(const OutFile& file) {
        formats::MemorySink bytes;
        file.write(bytes);
        try {
            WriteAll(STDOUT_FILENO, bytes.Bytes());
        } catch (const std::exception& error) {
            throw InputError("cannot write standard output: " + Reason(error));
        }
    }

    void Stage(std::size_t input, const std::vector<OutFile>& files) {
        Pending pending{input, IconStem(options_.inputs[input]), {}, false, {}, {}, {}};
        pending.name = names_->Next(pending.stem, &pending.taken);
        for (const OutFile& file : files) {
            const fs::path target = names_->Folder() / OutputNames::At(places_[file.place], pending.name);
            if (auto same = inputs_.Refusal(target)) {
                names_->Release(pending.stem, pending.name);
                throw *same;
            }
            pending.shown.push_back(target.native());
            pending.places.push_back(file.place);
        }
        for (std::size_t f = 0; f < files.size(); ++f) {
            try {
                const io::Target kind = options_.existing == Existing::Replace ? io::Target::ReplaceEntry
                                                                               : io::Target::ClaimNewName;
                pending.sinks.push_back(OpenSink(names_->Folder(), places_[files[f].place], pending.name,
                                                 kind, io::MissingBase::Refuse));
                formats::SinkFor sink(*pending.sinks.back());
                files[f].write(sink);
            } catch (const std::exception& error) {
                names_->Release(pending.stem, pending.name);
                throw InputError("cannot write " + QuotedName(pending.shown[f]) + ": " + Reason(error));
            }
        }
        if (sync_ == BatchSync::EachIcon) {
            Publish(pending, io::Durability::Synced);
            return;
        }
        pending_.push_back(std::move(pending));
        if (pending_.size() >= GroupSize)
            Flush();
    }

    // The icon under its name; a name another process took meanwhile sends a lone file on to the
    // next one. A set's files are published in turn, and one taken meanwhile fails the input.
    bool Publish(Pending& pending, io::Durability durability) {
        std::size_t at = 0;
        try {
            for (; at < pending.sinks.size(); ++at) {
                for (;;) {
                    try {
                        pending.sinks[at]->Commit(durability);
                        break;
                    } catch (const std::system_error& error) {
                        if (!Taken(error) || options_.existing == Existing::Replace ||
                            pending.sinks.size() > 1)
                            throw;
                        const Place& place = places_[pending.places[at]];
                        pending.name = names_->Next(pending.stem);
                        pending.taken = true;
                        pending.shown[at] =
                            (names_->Folder() / OutputNames::At(place, pending.name)).native();
                        pending.sinks[at]->Rename(pending.name + place.extension);
                    }
                }
            }
            if (pending.taken && taken_++ == 0)
                firstNumbered_ = OutputNames::At(places_[pending.places.front()], pending.name).native();
            return true;
        } catch (const std::exception& error) {
            names_->Release(pending.stem, pending.name);
            Fail(pending.input, "cannot write " + QuotedName(pending.shown[at]) + ": " + Reason(error));
            return false;
        }
    }

    // All written, one sync of the file system, then the renames, then the folder once: after a
    // power cut each name holds its old bytes or its complete new ones.
    void Flush() {
        if (pending_.empty())
            return;
        try {
            pending_.front().sinks.front()->SyncFileSystem();
        } catch (const std::exception& error) {
            for (Pending& pending : pending_) {
                names_->Release(pending.stem, pending.name);
                Fail(pending.input,
                     "cannot write " + QuotedName(pending.shown.front()) + ": " + Reason(error));
            }
            pending_.clear();
            return;
        }
        bool any = false;
        for (Pending& pending : pending_)
            any = Publish(pending, io::Durability::CallerSyncs) || any;
        // Every folder a file went into, each once: inputs of one set may fill different places.
        if (any) {
            std::vector<bool> synced(places_.size(), false);
            for (Pending& pending : pending_)
                for (std::size_t at = 0; at < pending.sinks.size(); ++at)
                    if (!synced[pending.places[at]]) {
                        synced[pending.places[at]] = true;
                        pending.sinks[at]->SyncFolder();
                    }
        }
        pending_.clear();
    }

    const Options& options_;
    desktop::Shell& shell_;
    std::ostream& err_;
    ProgressLine line_;
    BatchSync sync_;
    InputFiles inputs_;
    std::vector<Place> places_;
    std::optional<PictureFit> pictures_;
    std::optional<OutputNames> names_;
    std::vector<Pending> pending_;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    std::size_t taken_ = 0;
    std::string firstNumbered_;
};

} // namespace

int RunExport(const Options& options, desktop::Shell& shell, sandbox::BoundedDecoder& decoder,
              std::ostream& err, Progress progress, BatchSync sync) {
    return Run(options, shell, decoder, err, progress, sync).Go();
}

} // namespace cli
