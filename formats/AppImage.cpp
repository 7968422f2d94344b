// SPDX-License-Identifier: MIT
#include "formats/AppImage.h"

#include "formats/DesktopEntry.h"

#include <sqfs/compressor.h>
#include <sqfs/data_reader.h>
#include <sqfs/dir.h>
#include <sqfs/error.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/meta_reader.h>
#include <sqfs/super.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

namespace {

constexpr std::size_t kElfHeader64 = 64;
constexpr std::size_t kElfHeader32 = 52;
// Entries read of one listing: an image's root and its hicolor folder hold a few dozen.
constexpr int kMaxListed = 4096;
constexpr std::size_t kMaxLinkTarget = MaxIconPathBytes;
// Entries passed over looking for one name: far more than any folder the search walks holds.
constexpr int kMaxSearched = 1 << 16;
// A folder's index has one entry for each 8 KiB of its listing: this many is a listing of 32 MiB.
constexpr std::uint32_t kMaxFolderIndex = 4096;
constexpr std::uint32_t kMaxSquashName = 256;

std::uint64_t Field(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes, bool big) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t index = big ? at + i : at + bytes - 1 - i;
        value = (value << 8) | b[index];
    }
    return value;
}

// The image seen through libsquashfs's file interface: offsets from the image's start, every read
// checked against the file and counted against its budget.
struct ImageFile {
    sqfs_file_t base; // first, so the library's pointer is ours
    ByteSource* source = nullptr;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::optional<ReadError> failure; // why the last read failed, for the library's SQFS_ERROR_IO

    static int ReadAt(sqfs_file_t* file, sqfs_u64 offset, void* buffer, size_t size) {
        ImageFile& self = *reinterpret_cast<ImageFile*>(file);
        if (offset > self.size || size > self.size - offset) {
            self.failure = ReadError::Truncated;
            return SQFS_ERROR_OUT_OF_BOUNDS;
        }
        ErrorOr<std::vector<std::uint8_t>> bytes = self.source->Read(self.start + offset, size);
        if (!bytes) {
            self.failure = bytes.error();
            return SQFS_ERROR_IO;
        }
        if (size != 0)
            std::memcpy(buffer, bytes->data(), size);
        return 0;
    }
    static int WriteAt(sqfs_file_t*, sqfs_u64, const void*, size_t) { return SQFS_ERROR_UNSUPPORTED; }
    static sqfs_u64 GetSize(const sqfs_file_t* file) {
        return reinterpret_cast<const ImageFile*>(file)->size;
    }
    static int Truncate(sqfs_file_t*, sqfs_u64) { return SQFS_ERROR_UNSUPPORTED; }
    static void Destroy(sqfs_object_t*) {} // owned by the reader, never by the library

    ImageFile(ByteSource& file, std::uint64_t offset)
        : source(&file), start(offset), size(file.Size() - offset) {
        base.base.destroy = Destroy;
        base.base.copy = nullptr;
        base.read_at = ReadAt;
        base.write_at = WriteAt;
        base.get_size = GetSize;
        base.truncate = Truncate;
    }
};

struct FreeInode {
    void operator()(sqfs_inode_generic_t* inode) const { sqfs_free(inode); }
};
using Inode = std::unique_ptr<sqfs_inode_generic_t, FreeInode>;

struct Destroy {
    void operator()(void* object) const { sqfs_destroy(object); }
};
template <typename T> using Owned = std::unique_ptr<T, Destroy>;

bool IsDirectory(const sqfs_inode_generic_t& inode) {
    return inode.base.type == SQFS_INODE_DIR || inode.base.type == SQFS_INODE_EXT_DIR;
}
bool IsFile(const sqfs_inode_generic_t& inode) {
    return inode.base.type == SQFS_INODE_FILE || inode.base.type == SQFS_INODE_EXT_FILE;
}
bool IsLink(const sqfs_inode_generic_t& inode) {
    return inode.base.type == SQFS_INODE_SLINK || inode.base.type == SQFS_INODE_EXT_SLINK;
}

std::deque<std::string> Components(std::string_view path) {
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at)
            parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

enum class Want { File, Directory };

// One open image. Not there (a missing name, a link to nothing in the image, a folder where a file
// was wanted) is NoIcon, which lets the search go on; anything else the image did wrong ends it.
class Image {
public:
    explicit Image(ByteSource& file, std::uint64_t offset) : file_(file, offset) {}

    std::optional<ReadError> Open() {
        if (const int error = sqfs_super_read(&super_, &file_.base); error != 0)
            return Failure(error, ReadError::NotThisKind);
        // Tables past the image are refused before the library sizes anything by them.
        if (super_.bytes_used > file_.size || super_.fragment_entry_count > file_.size / 16 ||
            super_.inode_table_start > super_.directory_table_start)
            return ReadError::Malformed;
        sqfs_compressor_config_t config{};
        if (sqfs_compressor_config_init(&config, static_cast<SQFS_COMPRESSOR>(super_.compression_id),
                                        super_.block_size, SQFS_COMP_FLAG_UNCOMPRESS) != 0)
            return ReadError::Unsupported;
        sqfs_compressor_t* compressor = nullptr;
        if (sqfs_compressor_create(&config, &compressor) != 0)
            return ReadError::Unsupported;
        compressor_.reset(compressor);
        if ((super_.flags & SQFS_FLAG_COMPRESSOR_OPTIONS) != 0)
            if (const int error = compressor->read_options(compressor, &file_.base); error != 0)
                return Failure(error, ReadError::Malformed);
        // The library sizes an inode by its own fields before it reads it, so each one is checked
        // here first; the folder and inode tables are read with readers of our own for that.
        inodes_.reset(sqfs_meta_reader_create(&file_.base, compressor, super_.inode_table_start,
                                              super_.directory_table_start));
        listings_.reset(
            sqfs_meta_reader_create(&file_.base, compressor, super_.directory_table_start, ListingsEnd()));
        if (!inodes_ || !listings_)
            return ReadError::TooLarge;
        ErrorOr<Inode> root = ReadInode(super_.root_inode_ref);
        if (!root)
            return root.error();
        root_ = std::move(*root);
        if (!IsDirectory(*root_))
            return ReadError::Malformed;
        return std::nullopt;
    }

    // The path from the root, links followed within the image.
    ErrorOr<Inode> Resolve(std::string_view path, Want want) {
        std::vector<Inode> folders; // below the root, so ".." goes back up
        std::deque<std::string> parts = Components(path);
        int links = 0;
        Inode found;
        while (!parts.empty()) {
            const std::string part = std::move(parts.front());
            parts.pop_front();
            found.reset();
            if (part == ".")
                continue;
            if (part == "..") {
                if (!folders.empty())
                    folders.pop_back();
                continue;
            }
            ErrorOr<Inode> child = Child(folders.empty() ? *root_ : *folders.back(), part);
            if (!child)
                return child.error();
            if (IsLink(**child)) {
                if (++links > MaxAppImageLinks)
                    return ReadError::Loop;
                const std::uint32_t length = (*child)->data.slink.target_size;
                if (length == 0 || length > kMaxLinkTarget || length > (*child)->payload_bytes_used)
                    return ReadError::Malformed;
                const std::string_view target(reinterpret_cast<const char*>((*child)->extra), length);
                if (target.front() == '/')
                    folders.clear(); // the image's root, never this machine's
                std::deque<std::string> more = Components(target);
                parts.insert(parts.begin(), more.begin(), more.end());
                continue;
            }
            if (IsDirectory(**child)) {
                folders.push_back(std::move(*child));
                continue;
            }
            if (!parts.empty())
                return ReadError::NoIcon; // a file on the way
            found = std::move(*child);
        }
        if (want == Want::File) {
            if (!found || !IsFile(*found))
                return ReadError::NoIcon;
            return found;
        }
        if (found)
            return ReadError::NoIcon;
        if (folders.empty())
            return ReadInode(super_.root_inode_ref);
        return std::move(folders.back());
    }

    // The names in a folder, in the image's (sorted) order.
    ErrorOr<std::vector<std::string>> List(const sqfs_inode_generic_t& folder) {
        std::vector<std::string> names;
        const std::optional<ReadError> failure =
            EachEntry(folder, kMaxListed, [&](std::string name, sqfs_u64) {
                names.push_back(std::move(name));
                return false;
            });
        if (failure)
            return *failure;
        return names;
    }

    const sqfs_inode_generic_t& Root() const { return *root_; }

    ErrorOr<std::vector<std::uint8_t>> ReadFile(const sqfs_inode_generic_t& inode) {
        sqfs_u64 size = 0;
        if (sqfs_inode_get_file_size(&inode, &size) != 0)
            return ReadError::Malformed;
        if (size > MaxAppImagePictureBytes)
            return ReadError::TooLarge;
        if (size == 0)
            return ReadError::NoIcon;
        if (!data_) {
            data_.reset(sqfs_data_reader_create(&file_.base, super_.block_size, compressor_.get(), 0));
            if (!data_)
                return ReadError::TooLarge;
            if (super_.fragment_entry_count != 0)
                if (const int error = sqfs_data_reader_load_fragment_table(data_.get(), &super_); error != 0)
                    return Failure(error, ReadError::Malformed);
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const auto step = static_cast<sqfs_u32>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
            const sqfs_s32 n = sqfs_data_reader_read(data_.get(), &inode, got, bytes.data() + got, step);
            if (n < 0)
                return Failure(n, ReadError::Malformed);
            if (n == 0)
                return ReadError::Truncated;
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }

private:
    ErrorOr<Inode> Child(const sqfs_inode_generic_t& folder, const std::string& name) {
        std::optional<sqfs_u64> found;
        const std::optional<ReadError> failure =
            EachEntry(folder, kMaxSearched, [&](const std::string& entry, sqfs_u64 reference) {
                if (entry == name)
                    found = reference;
                return found.has_value();
            });
        if (failure)
            return *failure;
        if (!found)
            return ReadError::NoIcon;
        return ReadInode(*found);
    }

    // Calls visit(name, inode reference) for each entry until it returns true; past at most entries
    // the listing is taken as ended.
    template <typename Visit>
    std::optional<ReadError> EachEntry(const sqfs_inode_generic_t& folder, int most, Visit visit) {
        sqfs_readdir_state_t state{};
        if (const int error = sqfs_readdir_state_init(&state, &super_, &folder); error != 0)
            return Failure(error, ReadError::Malformed);
        for (int i = 0; i < most; ++i) {
            sqfs_dir_entry_t* entry = nullptr;
            sqfs_u64 reference = 0;
            const int result = sqfs_meta_reader_readdir(listings_.get(), &state, &entry, nullptr, &reference);
            if (result > 0)
                break;
            if (result < 0)
                return Failure(result, ReadError::Malformed);
            std::string name(reinterpret_cast<const char*>(entry->name), std::size_t{entry->size} + 1);
            sqfs_free(entry);
            if (visit(std::move(name), reference))
                break;
        }
        return std::nullopt;
    }

    // The inode a reference names, once its sizes have been found within what this reader takes.
    ErrorOr<Inode> ReadInode(sqfs_u64 reference) {
        const sqfs_u64 block = reference >> 16;
        const std::size_t offset = reference & 0xFFFF;
        if (block > super_.directory_table_start - super_.inode_table_start)
            return ReadError::Truncated;
        if (const std::optional<ReadError> failure = CheckInode(super_.inode_table_start + block, offset))
            return *failure;
        sqfs_inode_generic_t* inode = nullptr;
        if (const int error = sqfs_meta_reader_read_inode(inodes_.get(), &super_, block, offset, &inode);
            error != 0)
            return Failure(error, ReadError::Malformed);
        return Inode(inode);
    }

    // An inode's variable part read field by field: a file larger than any picture taken, a link
    // longer than a path, a folder index of more entries or longer names than a file system can
    // hold are refused before anything is sized by them.
    std::optional<ReadError> CheckInode(sqfs_u64 block, std::size_t offset) {
        sqfs_meta_reader_t* reader = inodes_.get();
        std::uint8_t bytes[40];
        auto read = [&](std::size_t size) -> std::optional<ReadError> {
            if (const int error = sqfs_meta_reader_read(reader, bytes, size); error != 0)
                return Failure(error, ReadError::Malformed);
            return std::nullopt;
        };
        if (const int error = sqfs_meta_reader_seek(reader, block, offset); error != 0)
            return Failure(error, ReadError::Malformed);
        if (std::optional<ReadError> failure = read(16))
            return failure;
        const std::span<const std::uint8_t> field(bytes);
        // The fields after the common header, then one of them held to its limit.
        auto sized = [&](std::size_t fields, std::size_t at, std::size_t width, std::uint64_t most,
                         ReadError past) -> std::optional<ReadError> {
            if (std::optional<ReadError> failure = read(fields))
                return failure;
            return Field(field, at, width, false) > most ? std::optional<ReadError>(past) : std::nullopt;
        };
        switch (Field(field, 0, 2, false)) {
        case SQFS_INODE_FILE:
            return sized(16, 12, 4, MaxAppImagePictureBytes, ReadError::TooLarge);
        case SQFS_INODE_EXT_FILE:
            return sized(40, 8, 8, MaxAppImagePictureBytes, ReadError::TooLarge);
        case SQFS_INODE_SLINK:
        case SQFS_INODE_EXT_SLINK:
            return sized(8, 4, 4, kMaxLinkTarget, ReadError::Malformed);
        case SQFS_INODE_EXT_DIR: {
            if (std::optional<ReadError> failure = read(24))
                return failure;
            const std::uint64_t listing = Field(field, 4, 4, false);
            const std::uint64_t count = Field(field, 16, 2, false);
            if (listing == 0)
                return std::nullopt; // the library reads no index then
            if (count > kMaxFolderIndex)
                return ReadError::TooLarge;
            for (std::uint64_t i = 0; i < count; ++i) {
                if (std::optional<ReadError> failure = read(12))
                    return failure;
                const std::uint64_t length = Field(field, 8, 4, false) + 1;
                if (length > kMaxSquashName)
                    return ReadError::Malformed;
                for (std::uint64_t left = length; left > 0;) {
                    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof bytes));
                    if (std::optional<ReadError> failure = read(step))
                        return failure;
                    left -= step;
                }
            }
            return std::nullopt;
        }
        default:
            return std::nullopt; // fixed sizes
        }
    }

    // Where the folder table ends: at the next table the superblock places after it.
    sqfs_u64 ListingsEnd() const {
        sqfs_u64 end = super_.bytes_used;
        for (const sqfs_u64 start : {super_.id_table_start, super_.fragment_table_start,
                                     super_.export_table_start, super_.xattr_id_table_start})
            if (start > super_.directory_table_start && start < end)
                end = start;
        return end;
    }

    // The library's error in our terms: a read we refused keeps its own reason.
    ReadError Failure(int error, ReadError otherwise) {
        switch (error) {
        case SQFS_ERROR_NO_ENTRY:
        case SQFS_ERROR_NOT_DIR:
        case SQFS_ERROR_NOT_FILE:
            return ReadError::NoIcon;
        case SQFS_ERROR_IO:
            return file_.failure.value_or(ReadError::IoError);
        case SQFS_ERROR_OUT_OF_BOUNDS:
            return ReadError::Truncated;
        case SQFS_ERROR_ALLOC:
        case SQFS_ERROR_OVERFLOW:
            return ReadError::TooLarge;
        case SQFS_ERROR_UNSUPPORTED:
            return ReadError::Unsupported;
        case SQFS_ERROR_LINK_LOOP:
            return ReadError::Loop;
        default:
            return otherwise;
        }
    }

    ImageFile file_;
    sqfs_super_t super_{};
    Owned<sqfs_compressor_t> compressor_;
    Owned<sqfs_meta_reader_t> inodes_;
    Owned<sqfs_meta_reader_t> listings_;
    Owned<sqfs_data_reader_t> data_;
    Inode root_;
};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "48x48" gives 48.
std::optional<int> SquareSize(std::string_view name) {
    const std::size_t x = name.find('x');
    if (x == 0 || x == std::string_view::npos || x > 4 || name.substr(x + 1) != name.substr(0, x))
        return std::nullopt;
    int side = 0;
    for (const char c : name.substr(0, x)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        side = side * 10 + (c - '0');
    }
    return side > 0 ? std::optional<int>(side) : std::nullopt;
}

// The first of the candidate paths that is a file; a failure other than "not there" ends the search.
template <typename Paths> ErrorOr<std::vector<std::uint8_t>> FirstFile(Image& image, const Paths& paths) {
    for (const std::string& path : paths) {
        ErrorOr<Inode> inode = image.Resolve(path, Want::File);
        if (inode)
            return image.ReadFile(**inode);
        if (inode.error() != ReadError::NoIcon)
            return inode.error();
    }
    return ReadError::NoIcon;
}

// What the top-level launcher's Icon= names, looked up where the image keeps its icons.
ErrorOr<std::vector<std::uint8_t>> LauncherIcon(Image& image, int size) {
    const ErrorOr<std::vector<std::string>> names = image.List(image.Root());
    if (!names)
        return names.error();
    const auto launcher = std::find_if(names->begin(), names->end(), [](const std::string& name) {
        return name.size() > 8 && EndsWith(name, ".desktop");
    });
    if (launcher == names->end())
        return ReadError::NoIcon;
    ErrorOr<Inode> entry = image.Resolve(*launcher, Want::File);
    if (!entry)
        return entry.error();
    sqfs_u64 length = 0;
    if (sqfs_inode_get_file_size(entry->get(), &length) != 0 || length > MaxDesktopEntryBytes)
        return ReadError::TooLarge;
    const ErrorOr<std::vector<std::uint8_t>> text = image.ReadFile(**entry);
    if (!text)
        return text.error();
    ErrorOr<std::string> icon = DesktopEntryIcon(*text);
    if (!icon)
        return icon.error();
    std::string name = std::move(*icon);
    for (const char* extension : {".png", ".svg", ".xpm"})
        if (EndsWith(name, extension))
            name.resize(name.size() - 4);
    // A name, never a path: the image names a file of its own.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return ReadError::NoIcon;

    const std::string hicolor = "usr/share/icons/hicolor";
    std::vector<int> sizes;
    if (ErrorOr<Inode> folder = image.Resolve(hicolor, Want::Directory)) {
        const ErrorOr<std::vector<std::string>> listed = image.List(**folder);
        if (!listed)
            return listed.error();
        for (const std::string& entryName : *listed)
            if (const std::optional<int> side = SquareSize(entryName))
                sizes.push_back(*side);
    } else if (folder.error() != ReadError::NoIcon) {
        return folder.error();
    }
    // The nearest size, a larger one first; the scalable picture before any smaller one.
    std::sort(sizes.begin(), sizes.end());
    std::vector<std::string> paths;
    auto sized = [&](int side) {
        return hicolor + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps/" + name + ".png";
    };
    for (const int side : sizes)
        if (side >= size)
            paths.push_back(sized(side));
    paths.push_back(hicolor + "/scalable/apps/" + name + ".svg");
    for (auto side = sizes.rbegin(); side != sizes.rend(); ++side)
        if (*side < size)
            paths.push_back(sized(*side));
    for (const char* extension : {".png", ".svg", ".xpm"})
        paths.push_back(name + extension);
    return FirstFile(image, paths);
}

} // namespace

ErrorOr<std::uint64_t> AppImageImageOffset(std::span<const std::uint8_t> head) {
    if (head.size() < 6 || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
        return ReadError::NotThisKind;
    const bool wide = head[4] == 2;
    if ((head[4] != 1 && head[4] != 2) || (head[5] != 1 && head[5] != 2))
        return ReadError::Malformed;
    const bool big = head[5] == 2;
    if (head.size() < (wide ? kElfHeader64 : kElfHeader32))
        return ReadError::Truncated;
    const std::uint64_t sections = wide ? Field(head, 0x28, 8, big) : Field(head, 0x20, 4, big);
    const std::uint64_t entrySize = Field(head, wide ? 0x3A : 0x2E, 2, big);
    const std::uint64_t count = Field(head, wide ? 0x3C : 0x30, 2, big);
    const std::uint64_t table = entrySize * count; // at most 2^32
    if (sections > UINT64_MAX - table)
        return ReadError::Malformed;
    return sections + table;
}

bool LooksLikeAppImage(std::span<const std::uint8_t> head) {
    return head.size() >= 11 && head[8] == 'A' && head[9] == 'I' && head[10] == 2 &&
           AppImageImageOffset(head).ok();
}

ErrorOr<std::vector<std::uint8_t>> ReadAppImageIcon(ByteSource& file, int size) {
    const ErrorOr<std::vector<std::uint8_t>> head = file.Read(0, std::min<std::uint64_t>(file.Size(), 64));
    if (!head)
        return head.error();
    if (!LooksLikeAppImage(*head))
        return ReadError::NotThisKind;
    const std::uint64_t offset = *AppImageImageOffset(*head);
    if (offset >= file.Size())
        return ReadError::Truncated;
    Image image(file, offset);
    if (const std::optional<ReadError> failure = image.Open())
        return *failure;
    const std::string dirIcon[] = {".DirIcon"};
    ErrorOr<std::vector<std::uint8_t>> picture = FirstFile(image, dirIcon);
    if (picture || picture.error() != ReadError::NoIcon)
        return picture;
    return LauncherIcon(image, size);
}

} // namespace formats
