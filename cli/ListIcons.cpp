// SPDX-License-Identifier: MIT
#include "cli/ListIcons.h"

#include "cli/Quoting.h"
#include "formats/ByteSource.h"
#include "formats/OwnIconReaders.h"
#include "io/RegularFile.h"
#include "io/WholeFile.h"

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cli {

namespace {

using formats::IconChoice;
using formats::IconGroupInfo;
using formats::IconListing;

// A field never empty, so no two tabs meet, and never holding a tab or newline of its own.
std::string Field(std::string_view text) {
    // QuotedName writes a tab or newline as a $'\t' or $'\n' escape inside quotes, so such a
    // character can never split a field or a record.
    return text.empty() ? "-" : QuotedName(text);
}

// A count of 0 or below prints "-", just as Field does for empty text, so the column is never
// empty.
std::string Number(int value) {
    return value > 0 ? std::to_string(value) : "-";
}

// Unknown falls out of the switch to the "-" after it, along with any value the cases do not name.
const char* CodingName(formats::EntryCoding coding) {
    switch (coding) {
    case formats::EntryCoding::Bitmap:
        return "bitmap";
    case formats::EntryCoding::Png:
        return "png";
    case formats::EntryCoding::Jpeg2000:
        return "jpeg2000";
    case formats::EntryCoding::Unknown:
        break;
    }
    return "-";
}

// The language ids are joined as decimals with commas, so {1033, 1031} gives "1033,1031".
std::string Languages(const IconGroupInfo& group) {
    if (group.languages.empty())
        return "-";
    std::string text;
    for (const std::uint16_t language : group.languages) {
        if (!text.empty())
            text += ',';
        text += std::to_string(language);
    }
    return text;
}

// One "group" record comes first, then one "entry" record for each of its images. Every record
// starts with the file and the group's index, so a script can tie the entries back to their group.
void PrintGroup(std::ostream& out, const std::string& file, std::size_t index, const IconGroupInfo& group) {
    out << file << "\tgroup\t" << index << '\t' << (group.id ? std::to_string(*group.id) : "-") << '\t'
        << Field(group.name) << '\t' << Languages(group) << '\n';
    for (const formats::IconEntryInfo& entry : group.entries)
        out << file << "\tentry\t" << index << '\t' << entry.width << 'x' << entry.height << '\t'
            << Number(entry.bits) << '\t' << CodingName(entry.coding) << '\t' << Field(entry.name) << '\n';
}

// The index of the chosen group in the full listing, as --icon takes it.
std::optional<std::size_t> Chosen(const IconListing& listing, IconChoice choice) {
    // An index is only checked against the group count. An id goes to the first group whose id
    // equals it, and a group with no id never matches.
    if (choice.by == IconChoice::By::Index)
        return choice.value < listing.groups.size() ? std::optional<std::size_t>(choice.value) : std::nullopt;
    for (std::size_t i = 0; i < listing.groups.size(); ++i)
        if (listing.groups[i].id == choice.value)
            return i;
    return std::nullopt;
}

// Why the file could not be listed, or nothing when it was.
std::optional<std::string> ListOne(const std::string& input, const std::optional<IconChoice>& choice,
                                   std::ostream& out) {
    const io::RegularFile file = io::RegularFile::Open(input);
    if (!file)
        return file.Reason();
    // Only the head is read to pick a reader. A file shorter than RecognitionHeadBytes yields
    // fewer bytes, and the error field holds an errno value.
    const io::Contents head = io::ReadAtMost(file.fd(), formats::RecognitionHeadBytes);
    if (!head)
        return std::string(std::strerror(head.error));
    const formats::OwnIconReader* reader = nullptr;
    // The readers are tried in table order and the first to recognise the head wins.
    for (const formats::OwnIconReader& row : formats::OwnIconReaders())
        if (row.recognises(head.bytes)) {
            reader = &row;
            break;
        }
    if (reader == nullptr)
        return std::string("carries no icon of its own");

    // The chosen reader gets the whole file through the same open descriptor, sized by its status.
    formats::FileBytes bytes(file.fd(), static_cast<std::uint64_t>(file.Status().st_size));
    const formats::ErrorOr<IconListing> listing = reader->list(bytes);
    if (!listing) {
        // An empty icon table is reported apart from a damaged one.
        if (listing.error() == formats::ReadError::NoIcon)
            return std::string("holds no icon");
        return std::string("cannot read its icons: ") + formats::Describe(listing.error());
    }
    const std::string name = QuotedName(input);
    if (listing->reference) {
        // A launcher holds no icon; it names one, which is its only choice.
        if (choice && !choice->IsFirst())
            return "has no icon " + IconChoiceText(*choice);
        out << name << "\tnames\t" << Field(*listing->reference) << '\n';
        return std::nullopt;
    }
    if (choice) {
        // With a choice, only that group is printed, but under its index in the full listing, as
        // --icon takes it.
        const std::optional<std::size_t> index = Chosen(*listing, *choice);
        if (!index)
            return "has no icon " + IconChoiceText(*choice);
        PrintGroup(out, name, *index, listing->groups[*index]);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < listing->groups.size(); ++i)
        PrintGroup(out, name, i, listing->groups[i]);
    return std::nullopt;
}

} // namespace

int ListIcons(const Options& options, std::ostream& out, std::ostream& err) {
    int status = 0;
    for (const std::string& input : options.inputs) {
        const std::optional<std::string> failure = ListOne(input, options.icon, out);
        // Each input's records are flushed before any error about it is written, so the two
        // streams stay in order when they are merged.
        out.flush();
        if (failure) {
            err << ProgramName << ": " << QuotedName(input) << ": " << *failure << "\n" << std::flush;
            // A failure marks the status but does not stop the loop, so the later inputs are still
            // listed.
            status = 1;
        }
    }
    return status;
}

} // namespace cli
