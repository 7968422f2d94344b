// SPDX-License-Identifier: MIT
// The table of readers of files' own icons, as the desktop's lookup goes through it, and the row's
// listing of the same file. The first byte picks the row and the second the size asked (1 to 256);
// the rest is the file.
#include "fuzz/Fuzzer.h"

#include "formats/AppImage.h"
#include "formats/ByteSource.h"
#include "formats/OwnIconReaders.h"

#include <limits>
#include <span>
#include <variant>

namespace {

// A listing holds sides an image of its kind can have, languages only where its format has them,
// and either groups or a name, never neither.
void RequireSane(const formats::ErrorOr<formats::IconListing>& listing, formats::OwnIconKind kind) {
    if (!listing)
        return;
    // A shortcut, too, names the icon it shows rather than holding it.
    const bool launcher = kind == formats::OwnIconKind::Launcher || kind == formats::OwnIconKind::Shortcut;
    fuzz::Require(launcher ? listing->groups.empty() && listing->reference && !listing->reference->empty()
                           : !listing->groups.empty() && !listing->reference,
                  "a launcher or shortcut names an icon, any other kind holds some");
    std::size_t entries = 0;
    for (const formats::IconGroupInfo& group : listing->groups) {
        fuzz::Require(kind == formats::OwnIconKind::Program || group.languages.empty(),
                      "languages only in a program");
        fuzz::Require(!(group.id && !group.name.empty()), "a group has an id or a name, not both");
        entries += group.entries.size();
        for (const formats::IconEntryInfo& e : group.entries) {
            // A directory says 1 to 256, a bitmap header is held to that, a macOS slot to 1024; only
            // a PNG's own header says more.
            const int most =
                e.coding == formats::EntryCoding::Png ? std::numeric_limits<int>::max() : formats::MaxPngSide;
            fuzz::Require(e.width >= 1 && e.width <= most && e.height >= 1 && e.height <= most,
                          "an entry's sides within what its coding allows");
            fuzz::Require(e.bits >= 0 && e.bits <= 0xFFFF, "an entry's depth as 16 bits can say it");
        }
    }
    fuzz::Require(entries <= formats::MaxListedEntries, "no more entries than MaxListedEntries");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::span<const formats::OwnIconReader> readers = formats::OwnIconReaders();
    const formats::OwnIconReader& reader = readers[data[0] % readers.size()];
    const int want = 1 + data[1];
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    for (const formats::OwnIconReader& row : readers)
        if (row.recognises != nullptr)
            (void)row.recognises(bytes);

    formats::MemoryBytes file(bytes);
    // Most runs ask for the first group, as Browse does; some for another by index or by id.
    const formats::IconChoice choice = (data[0] & 0x80) != 0 ? formats::IconChoice::Id(data[1])
                                                             : formats::IconChoice::Index((data[0] >> 5) & 3);
    formats::MemoryBytes listed(bytes);
    RequireSane(reader.list(listed), reader.kind);

    const auto icon = reader.read(file, want, choice);
    if (!icon)
        return 0;
    if (const auto* picture = std::get_if<formats::IconPicture>(&*icon))
        fuzz::RequireWhole(*picture);
    else if (const auto* named = std::get_if<formats::IconReference>(&*icon))
        fuzz::Require(!named->value.empty(), "a named icon is not empty");
    else if (const auto* coded = std::get_if<formats::CodedPicture>(&*icon))
        fuzz::Require(!coded->bytes.empty() && coded->bytes.size() <= formats::MaxAppImagePictureBytes,
                      "a picture file within its cap");
    else
        fuzz::Require(!std::get<formats::FileReference>(*icon).path.empty(), "a named file is not empty");
    return 0;
}
