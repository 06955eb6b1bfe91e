// The exFAT parser on a volume built in memory, with a tree and the sinks a page hands over,
// and the views of its records the unit tests compare.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "controls/xhtml_tree.h"
#include "exfat_builders.h"
#include "filesystems/common/name_text.h"
#include "filesystems/exfat/exfat_parser.h"
#include "wizard/exfat_scan_worker.h"

namespace dh::filesystems::exfat {

using namespace test::exfat;

struct Harness {
    explicit Harness(Bytes disk, std::optional<std::string> sizeText = std::nullopt) {
        app.initialise();
        const std::size_t mib = (disk.size() + (1u << 20) - 1) >> 20;
        reader = std::make_unique<MemoryReader>(app, messages, std::move(disk));
        tree.Initialize(true, false);
        parser.volumeEntry = {"FAT64", "", "0", sizeText.value_or(std::to_string(mib)), 0};
        parser.reader = reader.get();
        parser.treeControl = &tree;
        parser.statusLabel = &status;
        parser.messages = &messages;
    }

    wizard::ExFatScanEnd scan() { return wizard::ScanExFatThread(parser, *reader, 1); }
    // Attached as the candidate page's worker leaves the parser, the volume as long as the disk.
    void attachWholeDisk() {
        parser.AttachReader(reader.get());
        parser.volumeBytes = reader->disk().size();
    }

    std::vector<std::string> firstLevel() const {
        std::vector<std::string> out;
        for (controls::TreeItem item : tree.children(tree.rootItem()))
            out.push_back(common::utf16ToUtf8(tree.GetItemText(item)));
        return out;
    }
    controls::TreeItem item(std::string_view name) const {
        for (controls::TreeItem i : tree.children(tree.rootItem()))
            if (common::utf16ToUtf8(tree.GetItemText(i)) == name) return i;
        return controls::kNoItem;
    }
    // The names along a record's child list.
    std::vector<std::string> children(std::uint32_t folder) const {
        std::vector<std::string> out;
        for (std::uint32_t c = parser.records.at(folder).firstChild; c != kNoRecord && out.size() <= 10000;
             c = parser.records.at(c).nextSibling)
            out.push_back(common::utf16ToUtf8(parser.records[c].name));
        return out;
    }
    std::uint32_t indexOf(std::u16string_view name) const {
        for (const ExFatEntryRecord& r : parser.records)
            if (r.name == name) return r.ownIndex;
        return kNoRecord;
    }

    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<MemoryReader> reader;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    Fat64Class parser{app};
};

}  // namespace dh::filesystems::exfat
