// SPDX-License-Identifier: MIT
#include "desktop/CommonDialog.h"

#include <utility>

namespace desktop {

// Splits on every '|' and then pairs the pieces as description and pattern, so "Icons
// (*.ico)|*.ico|All" gives two filters, the second with pattern "*"; an empty string gives one
// empty piece, which is dropped, so no filters.
std::vector<FileFilter> ParseFilter(const std::string& filter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = filter.find('|', start);
        pieces.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // "A|*.a|" ends in an empty piece that names no filter.
    if (pieces.back().empty())
        pieces.pop_back();

    std::vector<FileFilter> filters;
    for (std::size_t i = 0; i < pieces.size(); i += 2)
        filters.push_back({pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : std::string("*")});
    return filters;
}

void CommonDialog::ShowOpen() {
    Show(FileDialogMode::Open);
}

void CommonDialog::ShowSave() {
    Show(FileDialogMode::Save);
}

void CommonDialog::Show(FileDialogMode mode) {
    FileDialogRequest request;
    request.mode = mode;
    request.fileName = FileName;
    request.initDir = InitDir;
    request.filters = ParseFilter(Filter);
    const int count = static_cast<int>(request.filters.size());
    // FilterIndex is 1-based, so 2 selects entry 1; 0, a negative index or one past the list falls
    // back to the first entry, which is also 0 when there are no filters.
    request.selectedFilter = FilterIndex >= 1 && FilterIndex <= count ? FilterIndex - 1 : 0;
    request.flags = Flags;

    std::optional<std::string> chosen = backend_.Run(request);
    if (!chosen) {
        if (CancelError)
            throw DialogCancelled();
        return;
    }
    // FileName changes only on a choice; on Cancel with CancelError false it keeps its old value
    // for the next use.
    FileName = std::move(*chosen);
}

} // namespace desktop
