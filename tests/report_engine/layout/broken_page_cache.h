#pragma once

#include "report_engine/layout/prepared_report.h"

#include <QDir>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

namespace report_engine_test {

// Cuts every page cache file of the process to nothing, as a failing disk may leave it, so that
// pages sent there can no longer be read back. The files have no name (they are unlinked once
// open), so they are found through the process's open descriptors: every open temporary file
// without a name is cut. Returns how many were cut.
inline int CutPageCacheFiles() {
    const std::string folder = QDir::tempPath().toStdString() + "/";
    int cut = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ec);
        // Qt makes temporary files without a name where it can ("/tmp/#1234 (deleted)"), so any
        // deleted file in the temporary folder counts.
        const std::string name = target.string();
        if (ec || !name.starts_with(folder) || !name.ends_with(" (deleted)")) {
            continue;
        }
        if (::ftruncate(std::stoi(entry.path().filename().string()), 0) == 0) {
            ++cut;
        }
    }
    return cut;
}

// Pages of one filled text item each ("page 1", "page 2", ...), all but the last sent to the page
// cache file; after CutPageCacheFiles() only the last page can still be read.
inline void FillWithLostPages(report_engine::TrptPreparedReport& pages, int count) {
    using namespace report_engine;
    auto style = std::make_shared<TrptPreparedStyle>();
    style->FillColor = 0xFF000080;  // a dark box where the item is drawn
    pages.setPagesInCache(1);
    for (int p = 0; p < count; ++p) {
        TrptPreparedPage& page = pages.addPage(TrptPreparedPage{});
        page.Size = QSizeF(794, 1123);
        TrptPreparedItem item;
        item.Style = style;
        item.Box = QRectF(100, 100, 200, 30);
        item.Text = QStringLiteral("page %1").arg(p + 1);
        page.Items.push_back(std::move(item));
    }
    // Reading a page back makes the cache file send what it still buffers to the disk, so that
    // a cut reaches every page sent there; the last page alone stays in memory.
    pages.pageAt(0);
    pages.pageAt(count - 1);
}

}  // namespace report_engine_test
