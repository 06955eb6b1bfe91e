// The HFS+ parser on a volume built in memory, with a tree and recording sinks, for the unit
// tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/hfsplus/hfsplus_parser.h"
#include "hfsplus_builders.h"
#include "platform/messages.h"
#include "platform/seams.h"
#include "support/memory_reader.h"
#include "wizard/hfs_scan_worker.h"

namespace dh::test::hfsplus {

namespace common = filesystems::common;
using filesystems::hfsplus::HFSP;

// With the defaults this gives a file without data. The size is stored as given and never derived
// from the extents, so a test may let the two disagree.
inline FileSpec file(std::uint32_t id, std::vector<Extent> extents = {}, std::uint64_t size = 0) {
    FileSpec f;
    f.id = id;
    f.extents = std::move(extents);
    f.logicalSize = size;
    return f;
}

// The parser holds raw pointers to the other members, so a Harness must stay where it was built.
// It is declared last and so destroyed first, while its reader, tree and sinks still exist.
struct Harness {
    explicit Harness(Bytes volume, std::string sizeText = "1") {
        app.initialise();
        reader = std::make_unique<test::MemoryReader>(app, messages, std::move(volume));
        tree.Initialize(true, false);
        parser.volumeEntry = {"HFS+", "", "0", std::move(sizeText), 0};
        parser.reader = reader.get();
        parser.treeControl = &tree;
        parser.statusLabel = &status;
        parser.progressWindow = &progress;
        parser.messages = &messages;
    }

    // Mode 1 is the standard scan, mode 3 the deep one.
    bool scan(int mode = 1) { return wizard::ScanHfsThread(parser, *reader, mode); }

    std::vector<std::string> firstLevel() const {
        std::vector<std::string> out;
        const controls::TreeItem root = tree.rootItem();
        // A tree without a root item gives an empty list instead of a failure.
        if (root == controls::kNoItem) return out;
        for (controls::TreeItem item : tree.children(root)) out.push_back(common::utf16ToUtf8(tree.GetItemText(item)));
        return out;
    }

    // The names along a record's child list.
    std::vector<std::string> children(std::uint32_t folder) const {
        std::vector<std::string> out;
        // Follows firstChild, then each nextSibling, until a link is zero or negative. A chain
        // that loops stops after 1001 names instead of hanging the test, and a link to an absent
        // record throws from at().
        for (std::int32_t c = parser.catalogRecords.at(folder).firstChild; c > 0 && out.size() <= 1000;
             c = parser.catalogRecords.at(static_cast<std::uint32_t>(c)).nextSibling)
            out.push_back(common::utf16ToUtf8(parser.catalogRecords.at(static_cast<std::uint32_t>(c)).name));
        return out;
    }

    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<test::MemoryReader> reader;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    platform::RecordingProgress progress;
    HFSP parser{app};
};

}  // namespace dh::test::hfsplus
