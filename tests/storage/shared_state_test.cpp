// The shared state at start-up, and the reader slot's ownership.
#include "storage/shared_state.h"

#include <gtest/gtest.h>

#include "storage/file_read_seek.h"

namespace dh::storage {
namespace {

TEST(SharedState, StartUpValues) {
    SharedState app;
    app.totalSectors = 5;
    app.DriveFormattedMode = 1;
    app.searchPattern = u"x";
    app.initialise();
    EXPECT_EQ(app.treeRootText, u"ROOT");
    EXPECT_EQ(app.totalSectors, 0u);
    EXPECT_EQ(app.currentReader, nullptr);
    EXPECT_EQ(app.DriveFormattedMode, 0);
    EXPECT_EQ(app.diskSizeBytes, 0);
    EXPECT_EQ(app.maxTableEntries, 0u);
    EXPECT_EQ(app.imageSourceMarker, 0);
    EXPECT_TRUE(app.searchPattern.empty());
}

// A reader that counts its destruction, to see the slot delete the old reader.
class CountingReader final : public readWriteInterface {
public:
    CountingReader(SharedState& app, platform::MessageSink& m, int& deaths)
        : readWriteInterface{app, m}, deaths_{deaths} {}
    ~CountingReader() override { ++deaths_; }
    bool open(const std::filesystem::path&) override { return true; }
    platform::Result<void> readAt(std::uint64_t, std::span<std::byte>) const override { return {}; }

private:
    int& deaths_;
};

TEST(SharedState, ReplacingTheReaderDeletesTheOldOne) {
    SharedState app;
    platform::RecordingMessageSink messages;
    int deaths = 0;
    app.replaceReader(std::make_unique<CountingReader>(app, messages, deaths));
    app.replaceReader(std::make_unique<CountingReader>(app, messages, deaths));
    EXPECT_EQ(deaths, 1);
    app.replaceReader(nullptr);
    EXPECT_EQ(deaths, 2);
    // The base interface's read and seek do nothing and succeed.
    CountingReader r{app, messages, deaths};
    EXPECT_TRUE(r.readWriteInterface::read(nullptr, 512));
    EXPECT_TRUE(r.readWriteInterface::seek(4096, kSeekBegin));
}

}  // namespace
}  // namespace dh::storage
