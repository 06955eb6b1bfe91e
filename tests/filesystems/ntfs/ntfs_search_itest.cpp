// The searches on a real volume whose boot sector is zeroed: the standard scan's fallback
// finds the $MFT and the whole tree, the candidate search lists the $MFT, the advanced scan
// from candidate 0 gives the same tree, and the deep scan hangs every named record under
// "ORPHAN_ENTRY" in the order the volume holds them.
#include <gtest/gtest.h>

#include <set>

#include "controls/xhtml_tree.h"
#include "filesystems/common/name_text.h"
#include "filesystems/ntfs/ntfs_parser.h"
#include "ntfs_fixture.h"
#include "platform/messages.h"
#include "storage/image_kind.h"
#include "wizard/ntfs_scan_worker.h"

namespace dh::test::ntfs {
namespace {

using filesystems::ntfs::ntfs;

// Stem shared by the image, its copy with the zeroed boot sector, the volume facts and the record
// table, so that the expected and actual results describe the same volume.
constexpr const char* kVolume = "ntfs-4k";

// A parser on an opened raw reader, with a tree, as the results page hands them over.
struct Scan {
    // Leaves treeControl unset on purpose: the candidate search is tested without a tree, and each
    // test attaches it before the scan that fills it. A failed open is kept in opened, not
    // reported here.
    explicit Scan(const fs::path& image) {
        app.initialise();
        reader = storage::makeReader(storage::ImageKind::Raw, app, messages);
        opened = reader->open(image);
        tree.Initialize(true, false);
        tree.setSmartCheck(true);
        // The fourth field is the size text. With the boot sector gone the parser takes the volume
        // size from it: "32" becomes 32 << 20 = 33,554,432 bytes.
        parser.volumeEntry = {"NTFS", "", "0", "32", 0};
        parser.reader = reader.get();
        parser.statusLabel = &status;
        parser.progressWindow = &progress;
        parser.messages = &messages;
    }

    // path \t kind \t deleted of every entry below the root, walked from the tree's first
    // level along the records' links.
    std::set<std::string> entriesBelowRoot() const {
        std::set<std::string> out;
        // Shared by the walks from all the first-level items, so an entry reached from two places
        // is listed once.
        std::set<std::int64_t> seen;
        const controls::TreeItem root = tree.rootItem();
        if (root == controls::kNoItem) return out;
        // The first level comes from the tree and the levels below from the links in the entries,
        // so the result depends on both. The data of an item is the index of its entry.
        for (const controls::TreeItem item : tree.children(root))
            if (const auto key = tree.itemData(item)) walk(static_cast<std::int64_t>(*key), "", out, seen);
        return out;
    }

    // Adds entry k and, for a folder, what lies below it, depth first. An index outside the
    // entries or one already seen ends the walk, which bounds it even when the links run in
    // circles.
    void walk(std::int64_t k, const std::string& parentPath, std::set<std::string>& out,
              std::set<std::int64_t>& seen) const {
        const auto n = static_cast<std::int64_t>(parser.entries.size());
        // 0 is not a valid child here: as a link it means the end of a chain. insert marks k
        // before its children are visited, so a folder that is its own descendant is not entered
        // twice.
        if (k <= 0 || k >= n || !seen.insert(k).second) return;
        const auto& e = parser.entries[k];
        const std::string name = filesystems::common::utf16ToUtf8(e.nameText());
        const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        out.insert(path + "\t" + (e.isDirectory() ? "d" : "f") + "\t" + (e.isDeleted() ? "1" : "0"));
        // The root's own entry is named "."; going down into it would list the whole volume again
        // below that name.
        if (e.isDirectory() && e.nameText() != u".")
            for (std::int64_t c = e.firstChild; c > 0 && c < n; c = parser.entries[c].nextSibling) {
                // A sibling seen before means the chain has joined one already walked, or itself;
                // following nextSibling further might never end.
                if (seen.contains(c)) break;
                walk(c, path, out, seen);
            }
    }

    // app and messages come first because the reader is made from them, and the parser last
    // because it points to the members above it and so must be destroyed before them.
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    std::unique_ptr<storage::readWriteInterface> reader;
    bool opened = false;
    controls::CXHtmlTree tree;
    platform::RecordingStatus status;
    platform::RecordingProgress progress;
    ntfs parser{app};
};

// The reference for the searches: the tree that the standard scan gives with the boot sector in
// place. When the image is not available the set is empty and why says so, and the tests that use
// it skip.
std::set<std::string> standardTreeOfIntactVolume(std::string& why) {
    const auto image = volumeImage(kVolume, why);
    if (!image) return {};
    Scan scan{*image};
    scan.parser.treeControl = &scan.tree;
    wizard::ScanNtfsThread(scan.parser, *scan.reader, 1);
    return scan.entriesBelowRoot();
}

TEST(NtfsSearchOnZeroedBoot, FallbackFindsTheMftAndTheTree) {
    std::string why;
    const std::set<std::string> expected = standardTreeOfIntactVolume(why);
    const auto copy = zeroedBootCopy(kVolume, why);
    if (!copy || expected.empty()) GTEST_SKIP() << why;
    // A lower bound, so that the comparison at the end cannot succeed on two nearly empty trees.
    ASSERT_GT(expected.size(), 500u);
    EXPECT_TRUE(expected.contains("docs/projects/2021/reports/q3/summary.txt\tf\t0"));
    EXPECT_TRUE(expected.contains("old-project/src/main.c\tf\t1"));

    Scan scan{*copy};
    ASSERT_TRUE(scan.opened);
    scan.parser.treeControl = &scan.tree;
    wizard::ScanNtfsThread(scan.parser, *scan.reader, 1);
    EXPECT_EQ(scan.parser.clusterSize, 4096);
    EXPECT_EQ(scan.parser.volumeBytes, 32u << 20) << "from the size text, the boot sector being gone";
    const auto lines = scan.status.lines();
    // Looks for a whole line anywhere in the status output; the order of the lines is not checked.
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("boot sector corrupt.Scanning for first mft entry..."));
    EXPECT_TRUE(has("found mft entry.getting its run ..."));
    EXPECT_TRUE(has("got run ..."));
    EXPECT_EQ(scan.entriesBelowRoot(), expected);
}

TEST(NtfsSearchOnZeroedBoot, CandidateSearchListsTheMftAndTheAdvancedScanGivesTheSameTree) {
    std::string why;
    const std::set<std::string> expected = standardTreeOfIntactVolume(why);
    const auto copy = zeroedBootCopy(kVolume, why);
    if (!copy || expected.empty()) GTEST_SKIP() << why;
    const auto facts = readVolumeFacts(kVolume);

    Scan scan{*copy};
    ASSERT_TRUE(scan.opened);
    std::int32_t maximum = 0;  // below 1: three
    const wizard::NtfsCandidateLists lists = wizard::FindNtfsCandidatesThread(scan.parser, *scan.reader, maximum);
    EXPECT_EQ(maximum, 3);
    ASSERT_EQ(lists.count, 1);
    EXPECT_EQ(lists.candidateItems, std::vector<std::string>{"MFT_ENTRY:0"});
    EXPECT_EQ(lists.sectorsPerClusterItems, (std::vector<std::string>{"8", "4", "2", "16", "32", "64", "128"}));
    EXPECT_EQ(lists.message, "Number of MFT-ENTRY found = 1 . Please select the choice from combo box and "
                             "click Parse button to proceed.");
    EXPECT_EQ(std::to_string(scan.parser.candidates.at(0).diskOffset), facts.at("mft_offset"));
    EXPECT_EQ(scan.parser.candidates.at(0).nameText(), u"$MFT");
    EXPECT_EQ(scan.tree.itemCount(), 0u) << "the candidate page's parser has no tree";

    scan.parser.treeControl = &scan.tree;
    wizard::ScanNtfsAdvancedThread(scan.parser, 0, wizard::sectorsPerClusterOf(lists.sectorsPerClusterItems[0]));
    EXPECT_EQ(scan.parser.clusterSize, 4096);
    EXPECT_EQ(scan.entriesBelowRoot(), expected);
}

// The relinking of the deep scan, written out for the test: folders in front of the orphan
// folder's children as they are found (first found last), every other record in front of
// the children of the folder found last before it.
struct DeepModel {
    // Parallel vectors indexed by entry number, in the order of the record table with the orphan
    // folder last. In the two link vectors 0 ends a chain.
    std::vector<std::string> names;
    std::vector<bool> isDir;
    std::vector<std::int64_t> firstChild, nextSibling;
};

DeepModel expectedDeepLinks() {
    DeepModel m;
    m.names.push_back("");  // the empty first position
    m.isDir.push_back(false);
    for (const auto& f : readTsv(fixtureSourceDir() / (std::string{kVolume} + ".records.tsv"))) {
        if (f.at(4) == "-") continue;  // a record without a name is dropped again
        m.names.push_back(f.at(4));
        m.isDir.push_back(f.at(3) == "1");
    }
    const auto n = static_cast<std::int64_t>(m.names.size());
    m.names.push_back("ORPHAN_ENTRY");
    m.isDir.push_back(true);
    m.firstChild.assign(static_cast<std::size_t>(n + 1), 0);
    m.nextSibling.assign(static_cast<std::size_t>(n + 1), 0);
    const std::int64_t orphan = n;
    std::int64_t root = n + 1;
    for (std::int64_t k = 1; k < n; ++k)
        if (m.names[static_cast<std::size_t>(k)] == ".") {
            root = k;
            break;
        }
    std::int64_t current = orphan;
    const auto front = [&](std::int64_t folder, std::int64_t k) {
        m.nextSibling[static_cast<std::size_t>(k)] = m.firstChild[static_cast<std::size_t>(folder)];
        m.firstChild[static_cast<std::size_t>(folder)] = k;
    };
    for (std::int64_t k = 1; k < n; ++k) {
        if (k == root) continue;
        if (m.isDir[static_cast<std::size_t>(k)]) {
            front(orphan, k);
            current = k;
        } else {
            front(current, k);
        }
    }
    return m;
}

// Names along one folder's chain, used for the parser's links and the model's alike so that both
// are read by the same rules.
std::vector<std::string> chainNames(const std::vector<std::int64_t>& firstChild,
                                    const std::vector<std::int64_t>& nextSibling,
                                    const std::vector<std::string>& names, std::int64_t folder) {
    std::vector<std::string> out;
    const auto n = static_cast<std::int64_t>(names.size());
    // 0 ends the chain, so entry 0 is never listed on either side. The bound on out.size() stops a
    // chain that runs in a circle.
    for (std::int64_t c = firstChild[static_cast<std::size_t>(folder)]; c > 0 && c < n && out.size() <= names.size();
         c = nextSibling[static_cast<std::size_t>(c)])
        out.push_back(names[static_cast<std::size_t>(c)]);
    return out;
}

TEST(NtfsSearchOnZeroedBoot, DeepScanHangsEveryNamedRecordUnderTheOrphanFolder) {
    std::string why;
    const auto copy = zeroedBootCopy(kVolume, why);
    if (!copy) GTEST_SKIP() << why;
    const DeepModel expected = expectedDeepLinks();
    ASSERT_GT(expected.names.size(), 800u);

    Scan scan{*copy};
    ASSERT_TRUE(scan.opened);
    scan.parser.treeControl = &scan.tree;
    wizard::ScanNtfsThread(scan.parser, *scan.reader, 3);

    const auto& entries = scan.parser.entries;
    // Has to hold before the loop, which indexes the expected names by entry number. The count
    // includes the orphan folder.
    ASSERT_EQ(entries.size(), expected.names.size());
    std::vector<std::string> names;
    std::vector<std::int64_t> firstChild, nextSibling;
    // Copies the entries into the shape of the model, so that chainNames can read them, and checks
    // that the records were found in the order of the table.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        names.push_back(filesystems::common::utf16ToUtf8(entries[k].nameText()));
        firstChild.push_back(entries[k].firstChild);
        nextSibling.push_back(entries[k].nextSibling);
        EXPECT_EQ(names.back(), expected.names[k]) << "entry " << k;
    }
    const auto orphan = static_cast<std::int64_t>(entries.size()) - 1;
    EXPECT_EQ(scan.parser.orphanIndex, orphan);
    const std::vector<std::string> top = chainNames(firstChild, nextSibling, names, orphan);
    EXPECT_EQ(top, chainNames(expected.firstChild, expected.nextSibling, expected.names, orphan));
    // Two empty chains would also compare equal, so the list must have something in it.
    ASSERT_FALSE(top.empty());
    for (std::int64_t k = 0; k < orphan; ++k) {
        // The root record keeps the links parsing gave it; the tree never shows them.
        if (!expected.isDir[static_cast<std::size_t>(k)] || k == scan.parser.rootIndex) continue;
        EXPECT_EQ(chainNames(firstChild, nextSibling, names, k),
                  chainNames(expected.firstChild, expected.nextSibling, expected.names, k))
            << "folder " << expected.names[static_cast<std::size_t>(k)] << " (entry " << k << ")";
    }

    // The tree shows the orphan folder alone below the root item.
    const controls::TreeItem root = scan.tree.rootItem();
    ASSERT_NE(root, controls::kNoItem);
    // Must be exactly one before the next line takes element 0. The folders found by the scan
    // appear further down, under the orphan folder.
    ASSERT_EQ(scan.tree.children(root).size(), 1u);
    EXPECT_EQ(scan.tree.GetItemText(scan.tree.children(root)[0]), u"ORPHAN_ENTRY");
}

}  // namespace
}  // namespace dh::test::ntfs
