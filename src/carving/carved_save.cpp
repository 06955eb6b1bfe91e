// Saving carved files.
#include "carving/carved_save.h"

#include <system_error>

#include "filesystems/common/saved_file.h"

namespace dh::carving {
namespace {

constexpr std::size_t kSavePieceBytes = 1'048'576;

}  // namespace

std::vector<CarvedItem> checkedCarvedItems(const controls::CXHtmlTree& tree, const std::vector<CarvedFile>& files) {
    std::vector<CarvedItem> items;
    const controls::TreeItem root = tree.rootItem();
    if (root == controls::kNoItem) return items;
    for (const controls::TreeItem node : tree.children(root))
        for (const controls::TreeItem item : tree.children(node)) {
            const auto key = tree.itemData(item);
            if (!key || *key >= files.size() || !tree.GetCheck(item)) continue;
            items.push_back({tree.GetItemText(item), files[*key]});
        }
    return items;
}

CarvedFileSaver::CarvedFileSaver(const storage::readWriteInterface& reader, std::filesystem::path folder)
    : reader_{reader}, folder_{std::move(folder)} {}

platform::Result<std::filesystem::path> CarvedFileSaver::save(const CarvedItem& item, const std::atomic<bool>* stop) {
    const std::filesystem::path path =
        session_.claim(filesystems::common::safeChildPath(folder_, item.name), /*isFolder=*/false);
    auto file = filesystems::common::SavedFile::create(path);
    if (!file) {
        session_.countNotWritten();
        return file.error();
    }
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kSavePieceBytes, item.file.size)));
    const auto fail = [&](platform::Error error) -> platform::Result<std::filesystem::path> {
        (void)file->close();
        session_.countNotWritten();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return error;
    };
    for (std::uint64_t done = 0; done < item.file.size;) {
        if (stop && stop->load(std::memory_order_relaxed)) return fail(platform::Error::stopped());
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), item.file.size - done));
        const std::span<std::byte> out{buffer.data(), piece};
        if (auto read = reader_.readAt(item.file.startOffset + done, out); !read) return fail(read.error());
        if (auto written = file->write(out); !written) return fail(written.error());
        done += piece;
    }
    if (auto closed = file->close(); !closed) return fail(closed.error());
    return path;
}

CarvedSaveReport saveCarvedItems(const storage::readWriteInterface& reader, const std::vector<CarvedItem>& items,
                                 const std::filesystem::path& folder, const std::atomic<bool>* stop,
                                 const CarvedItemDone& done) {
    CarvedSaveReport report;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    CarvedFileSaver saver{reader, folder};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            report.stopped = true;
            break;
        }
        const auto outcome = saver.save(items[i], stop);
        if (outcome) ++report.saved;
        else if (outcome.error().code == platform::Errc::Stopped) report.stopped = true;
        else ++report.failed;
        if (done) done(i + 1, items[i], outcome);
        if (report.stopped) break;
    }
    report.endText = wizard::results::saveEndText(saver.session());
    return report;
}

}  // namespace dh::carving
