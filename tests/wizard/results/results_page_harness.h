// A results page on a fixture volume, run with the test seams as the window would run it: the
// page, its services, waiting for its worker, the tree and list as a test reads them, and the
// saved files' hashes and times.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "support/sha256.h"
#include "wizard/disk_image_saving.h"
#include "wizard/results/volume_scan_dlg.h"

namespace dh::wizard::results::testing {

// Reads the whole file into memory. A file that cannot be opened hashes like an empty one, so
// existence needs its own check where that matters.
inline std::string fileSha(const std::filesystem::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    return test::sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

// The file clock's epoch need not be the POSIX one, so the time goes through to_sys first.
// Fractions of a second are dropped, and a missing file throws.
inline std::int64_t mtimeSeconds(const std::filesystem::path& p) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(std::filesystem::last_write_time(p)).time_since_epoch())
        .count();
}

class AnswerAll final : public FreeSpaceProbe {
public:
    // The default outcome is returned for any path and size, so the free space of the test machine
    // cannot change a result.
    ProbeOutcome probe(const std::filesystem::path&, std::uint64_t) override { return {}; }
};

// A test calls useImage, then open, and then drives the page. Later actions that start the worker
// need waitIdle before their results are read.
class ResultsPageHarness : public ::testing::Test {
protected:
    // Opens `image` as the current image (TZ=UTC, an empty output folder).
    void useImage(const std::filesystem::path& image) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        temp_ = std::move(platform::TempFolder::create("results-page-itest").value());
        app.initialise();
        // The reader is opened before it is handed over, so app only ever receives one that has
        // its image. Ownership passes to app with the move.
        auto reader = std::make_unique<storage::FileReadSeek>(app, messages);
        ASSERT_TRUE(reader->open(image));
        app.replaceReader(std::move(reader));
        out = temp_->path() / "out";
        std::filesystem::create_directory(out);
    }
    void TearDown() override {
        if (page) {
            // The worker must have ended before the page it works for is destroyed.
            waitIdle();
            page.reset();
        }
    }
    void open(const storage::partitions::VolumeEntry& volume, int mode = 1) {
        page = std::make_unique<VolumeScanDlg>(services, chain, ResultsPageInput{volume, mode}, icons);
        page->OnInitDialog();
        waitIdle();
    }
    void waitIdle() {
        // Polls up to 2000 times at 5 ms, so a stuck worker fails the test after about 10 seconds
        // instead of hanging it. The worker is reaped only once it is no longer busy.
        for (int i = 0; i < 2000 && page->workerBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(page->workerBusy()) << "the worker did not end";
        page->reapWorker();
    }
    controls::CXHtmlTree& tree() { return page->treeControl(); }
    std::vector<std::u16string> childNames(controls::TreeItem parent) {
        std::vector<std::u16string> names;
        for (controls::TreeItem a : tree().children(parent)) names.push_back(tree().GetItemText(a));
        return names;
    }
    controls::TreeItem child(controls::TreeItem parent, std::u16string_view name) {
        for (controls::TreeItem a : tree().children(parent))
            if (tree().GetItemText(a) == name) return a;
        // The failure is recorded but the test goes on, with kNoItem as the result. Of several
        // children with the same name, the first is returned.
        ADD_FAILURE() << "no such child item";
        return controls::kNoItem;
    }
    std::vector<std::string> listColumn(std::size_t column) {
        std::vector<std::string> values;
        for (const auto& r : page->fileList().rows()) values.push_back(r.columns[column]);
        return values;
    }

    std::optional<platform::TempFolder> temp_;
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    platform::DirectDispatcher dispatcher;
    RecordingOpener desktop;
    ScriptedChooser chooser;
    AnswerAll probe;
    WorkerRegistry workers;
    // Built from the members above, which must therefore stay declared before it.
    PageServices services{app, messages, dispatcher, desktop, chooser, probe, workers, ProductPages{}};
    RecordingChain chain;
    controls::ExtensionIconTable icons;
    // Declared after the services, chain and icons it is given, so it is destroyed before them
    // even if TearDown did not reset it.
    std::unique_ptr<VolumeScanDlg> page;
    std::filesystem::path out;
};

}  // namespace dh::wizard::results::testing
