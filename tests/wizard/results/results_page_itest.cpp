// The results page's logic end to end on a real NTFS volume made by mkntfs and ntfs-3g: the
// scan worker with its closing steps, the first level, folder clicks with the truth's sizes
// and times, deleted entries, the folder save and its question, the double-click save, the
// name search and the recycle-bin names.
#include "wizard/results/volume_scan_dlg.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>

#include "filesystems/ntfs/ntfs_parser.h"
#include "platform/temp_folder.h"
#include "results_fixture.h"
#include "results_page_harness.h"
#include "storage/file_read_seek.h"
#include "support/sha256.h"
#include "wizard/disk_image_saving.h"

namespace dh::wizard::results {
namespace {

namespace fs = std::filesystem;
using controls::TreeItem;
using testing::TruthEntry;

using testing::fileSha;
using testing::mtimeSeconds;

// A page on the fixture volume, scanned as the window would scan it.
class ResultsPageOnNtfs : public testing::ResultsPageHarness {
protected:
    void SetUp() override {
        imageFolder_ = std::move(platform::TempFolder::create("results-itest").value());
        const auto unpacked = testing::unpackResultsVolume(imageFolder_->path(), volumeName());
        if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
        truth = testing::readTruth(testing::resultsFixtureDir() / (volumeName() + ".truth.tsv"));
        useImage(unpacked.image);
    }
    virtual std::string volumeName() const { return "results-ntfs"; }

    void open(std::string fileSystemName = "NTFS", int mode = 1) {
        ResultsPageHarness::open(storage::partitions::VolumeEntry{std::move(fileSystemName), "", "0", "8", 0}, mode);
    }
    TreeItem topItem(std::u16string_view name) {
        for (TreeItem a : tree().children(tree().rootItem()))
            if (tree().GetItemText(a) == name) return a;
        ADD_FAILURE() << "no top-level item";
        return controls::kNoItem;
    }
    TreeItem childItem(TreeItem parent, std::u16string_view name) {
        for (TreeItem a : tree().children(parent))
            if (tree().GetItemText(a) == name) return a;
        return controls::kNoItem;
    }
    void clickLabel(TreeItem item) { tree().leftButtonDown(item, controls::kHitOnLabel); }
    // Clicks $RECYCLE.BIN and its subfolder `sid`; the subfolder's item.
    TreeItem openRecycleSubfolder(std::u16string_view sid) {
        const TreeItem bin = topItem(u"$RECYCLE.BIN");
        clickLabel(bin);
        const TreeItem folder = childItem(bin, sid);
        if (folder != controls::kNoItem) clickLabel(folder);
        return folder;
    }
    std::optional<platform::TempFolder> imageFolder_;
    std::map<std::string, TruthEntry> truth;
};

TEST_F(ResultsPageOnNtfs, ScanEndsWithTheFirstLevelAndOrphanEntryLast) {
    open();
    EXPECT_EQ(messages.texts().back(), "Scanning processing done.Select save button to save the data.");
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus), "Scanning processing done.Select save button to save the data.");
    EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack));
    // The controls that belong to a running scan are hidden again at its end, while Back is
    // enabled.
    for (const int id : {VolumeScanDlg::kProgress, VolumeScanDlg::kPause, VolumeScanDlg::kResume, VolumeScanDlg::kStop})
        EXPECT_FALSE(page->controls.isVisible(id)) << id;
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kVolumeData), "0");

    const auto& first = tree().children(tree().rootItem());
    // Guards the call to back() below, which is undefined on an empty level.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(tree().GetItemText(first.back()), u"ORPHAN_ENTRY");
    std::vector<std::u16string> names;
    for (TreeItem a : first) names.push_back(tree().GetItemText(a));
    for (const char16_t* expected : {u"Work", u"Trash", u"big", u"a.TXT", u"notes.txt", u"$RECYCLE.BIN", u"$MFTMirr"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"$MFT"), names.end()) << "record 0 is never a child";
    // Folders with children carry their placeholder until opened.
    EXPECT_EQ(tree().GetItemText(tree().childItem(topItem(u"Work"))), u"..DUMY..");
}

TEST_F(ResultsPageOnNtfs, FolderClickListsTheTruthsSizesAndTimes) {
    open();
    const TreeItem work = topItem(u"Work");
    // One label click does two things checked below: it replaces the placeholder with the real
    // children and fills the file list.
    clickLabel(work);
    std::vector<std::u16string> kids;
    for (TreeItem c : tree().children(work)) kids.push_back(tree().GetItemText(c));
    EXPECT_EQ(kids, (std::vector<std::u16string>{u"a.txt", u"b.txt", u"c.bin", u"Sub"}));
    // Sub is among the tree's children but not in the list, which takes the files of the clicked
    // folder.
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"a.txt", "b.txt", "c.bin"}));
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"4.88 KB", "120 Bytes", "10.00 KB"}));
    EXPECT_EQ(listColumn(3), (std::vector<std::string>{testing::listTimeUtc(truth["Work/a.txt"].mtime),
                                                        testing::listTimeUtc(truth["Work/b.txt"].mtime),
                                                        testing::listTimeUtc(truth["Work/c.bin"].mtime)}));
    EXPECT_EQ(listColumn(2)[0], testing::listTimeUtc(truth["Work/a.txt"].atime));
    // Filling a level goes one step deep: Sub has children, so it receives a placeholder of its
    // own and is filled when it is opened in turn.
    EXPECT_EQ(tree().GetItemText(tree().childItem(childItem(work, u"Sub"))), u"..DUMY..");
}

TEST_F(ResultsPageOnNtfs, DeletedEntriesAreRedAfterALabelClick) {
    open();
    const TreeItem trash = topItem(u"Trash");
    clickLabel(trash);
    const TreeItem deleted = childItem(trash, u"deleted.txt");
    ASSERT_NE(deleted, controls::kNoItem) << "the deleted file is still listed";
    EXPECT_EQ(tree().itemTextColor(deleted), controls::TextColor{controls::kDeletedEntryColor});
    // A default TextColor means no colour was set, so the live neighbour shows that the marking
    // follows the entry and not the whole level.
    EXPECT_EQ(tree().itemTextColor(childItem(trash, u"kept.txt")), controls::TextColor{});
}

TEST_F(ResultsPageOnNtfs, SaveOfAFolderWritesTheTruthsFilesAfterTheCountQuestion) {
    open();
    const TreeItem work = topItem(u"Work");
    // OnSave works on the tree's selected item, so the selection and the queued folder both have
    // to be in place before the call.
    tree().selectItem(work);
    chooser.queueFolder(out);
    // Drops the scan's messages, so that positions 0 and 1 below are the save's question and its
    // closing message.
    messages.clear();
    page->OnSave();
    waitIdle();
    ASSERT_EQ(messages.shown().size(), 2u);
    // The count goes through subfolders: three files in Work and two in Work/Sub make 5.
    EXPECT_EQ(messages.shown()[0].text,
              "Number of files found inside this folder = 5 .Do you want to continue dumping these files..?");
    EXPECT_EQ(messages.shown()[0].caption, "") << "the question carries no caption of its own";
    EXPECT_EQ(messages.shown()[1].text, "work done");
    EXPECT_EQ(chooser.folderRequests(), std::vector<std::string>{"Please choose a folder."});
    for (const char* path : {"Work/a.txt", "Work/b.txt", "Work/c.bin", "Work/Sub/d.txt", "Work/Sub/e.txt"}) {
        // The chosen folder receives the contents of Work and not Work itself: "Work/Sub/d.txt" is
        // expected at "Sub/d.txt" under the output folder.
        const fs::path saved = out / fs::path{path}.lexically_relative("Work");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), truth[path].sha256) << path;
        // The saved file carries the modification time recorded on the volume, not the time of
        // saving.
        EXPECT_EQ(mtimeSeconds(saved), std::stoll(truth[path].mtime)) << path;
    }
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kFileSize), "");
}

TEST_F(ResultsPageOnNtfs, AnsweringNoWritesNothingAndCancellingAsksForAValidFolder) {
    open();
    tree().selectItem(topItem(u"Work"));
    chooser.queueFolder(out);
    // Consumed by the question about the number of files. Without a queued answer the save goes
    // ahead, as the test above shows.
    messages.queueAnswer(platform::MessageAnswer::No);
    page->OnSave();
    waitIdle();
    EXPECT_TRUE(fs::is_empty(out));
    messages.clear();
    page->OnSave();  // the chooser's queue is empty: cancelled
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Please select valid output folder"});
    messages.clear();
    // The selection moves from a folder to a file. OnSave then returns without asking for a folder
    // or showing a message.
    tree().selectItem(topItem(u"notes.txt"));
    page->OnSave();
    EXPECT_TRUE(messages.texts().empty()) << "a file selected: Save does nothing";
}

TEST_F(ResultsPageOnNtfs, DoubleClickSavesTheFileAskingForAFolderFirst) {
    open();
    const TreeItem notes = topItem(u"notes.txt");
    tree().selectItem(notes);
    chooser.queueFolder(out);
    tree().doubleClick(notes, controls::kHitOnLabel);
    // There is no wait between the double click and this check: the file is complete when the call
    // returns, unlike a folder save, which runs on the worker.
    EXPECT_EQ(fileSha(out / "notes.txt"), truth["notes.txt"].sha256);
    EXPECT_EQ(page->outputFolder(), out.string());
    // the second double click uses the folder chosen before
    tree().doubleClick(topItem(u"a.TXT"), controls::kHitOnLabel);
    EXPECT_EQ(fileSha(out / "a.TXT"), truth["a.TXT"].sha256);
    EXPECT_EQ(chooser.folderRequests().size(), 1u);
}

TEST_F(ResultsPageOnNtfs, SearchListsMatchingFilesWithTheirPaths) {
    open();
    struct Case { std::string pattern; std::vector<std::string> paths; };
    // The patterns show the matching rules: "TXT" finds a.txt and a.TXT, so case is ignored;
    // "kept|notes" and "entry-29[89]" are read as regular expressions; an empty pattern lists
    // nothing but still finishes normally. Deleted files are found as well.
    const Case cases[] = {
        {"TXT", {"ROOT\\Work\\a.txt", "ROOT\\Work\\b.txt", "ROOT\\Work\\Sub\\d.txt", "ROOT\\Work\\Sub\\e.txt",
                 "ROOT\\Trash\\kept.txt", "ROOT\\Trash\\deleted.txt", "ROOT\\a.TXT", "ROOT\\notes.txt",
                 "ROOT\\$RECYCLE.BIN\\$IDIRECT.txt", "ROOT\\$RECYCLE.BIN\\$RDIRECT.txt"}},
        {"kept|notes", {"ROOT\\Trash\\kept.txt", "ROOT\\notes.txt"}},
        {"entry-29[89]", {"ROOT\\big\\entry-298.dat", "ROOT\\big\\entry-299.dat"}},
        {"", {}},
    };
    // All the searches run on one page, so each comparison also proves that the rows of the search
    // before were removed.
    for (const Case& c : cases) {
        messages.clear();
        page->controls.userSetText(VolumeScanDlg::kPattern, c.pattern);
        page->OnSearch();
        waitIdle();
        EXPECT_EQ(listColumn(0), c.paths) << c.pattern;
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"Searching Finished"}) << c.pattern;
        EXPECT_TRUE(page->results().searchResultsShown);
        // Widening char by char is enough here because the patterns are plain ASCII.
        EXPECT_EQ(app.searchPattern, std::u16string(c.pattern.begin(), c.pattern.end()));
    }
    // The empty pattern ran last but found nothing, so the status still shows the two hits of
    // "entry-29[89]".
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus), "searched file 2") << "the last search with hits";
}

TEST_F(ResultsPageOnNtfs, AStopPressedEarlierDoesNotCutTheNextSearchShort) {
    open();
    page->OnStop();  // after the scan: the parser's flag is set and nothing reads it
    EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus),
              "stop button pressed.Please wait for the process to be stopped.");
    // $Extend is the first top-level folder the search walks.
    page->controls.userSetText(VolumeScanDlg::kPattern, "quota|kept");
    page->OnSearch();
    waitIdle();
    // A stop flag left over from the button would cost the search its first folder, and with it
    // the $Quota row. The row from Trash alone would not reveal that.
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"ROOT\\$Extend\\$Quota", "ROOT\\Trash\\kept.txt"}))
        << "the first top-level folder is searched too";
}

TEST_F(ResultsPageOnNtfs, BadPatternIsReportedOnceAndThePageWorksAfterwards) {
    open();
    // An unclosed group is not a valid regular expression, so the search fails before it can match
    // anything.
    page->controls.userSetText(VolumeScanDlg::kPattern, "(");
    messages.clear();
    page->OnSearch();
    waitIdle();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{
                                    "such characters are not allowed for search.Try again with different pattern."});
    EXPECT_TRUE(page->fileList().empty());
    // The failed search has to clear the running state too; the second search and Back below
    // depend on it.
    EXPECT_FALSE(page->scanRunning());
    page->controls.userSetText(VolumeScanDlg::kPattern, "notes");
    page->OnSearch();
    waitIdle();
    EXPECT_EQ(listColumn(0), std::vector<std::string>{"ROOT\\notes.txt"});
    page->OnBack();
    EXPECT_EQ(chain.destroyed, 1) << "Back works again";
}

TEST_F(ResultsPageOnNtfs, RecycleBinPairInASubfolderTakesItsFormerName) {
    open();
    const TreeItem sid = openRecycleSubfolder(u"S-1-5-21-1000");
    ASSERT_NE(sid, controls::kNoItem);
    EXPECT_EQ(childNames(sid), (std::vector<std::u16string>{u"$IAB12CD.docx", u"Report.docx", u"$IBIG0001.bin", u"$RBIG0001.bin"}));
    EXPECT_NE(childItem(topItem(u"$RECYCLE.BIN"), u"$RDIRECT.txt"), controls::kNoItem)
        << "pairs directly inside keep their names";
    const RecycleBinNames expected{{u"$IAB12CD.docx", u"Report.docx"}};
    EXPECT_EQ(page->recycleBinNames(), expected);

    tree().selectItem(sid);
    chooser.queueFolder(out);
    page->OnSave();
    waitIdle();
    EXPECT_EQ(fileSha(out / "Report.docx"), truth["$RECYCLE.BIN/S-1-5-21-1000/$RAB12CD.docx"].sha256);
    EXPECT_FALSE(fs::exists(out / "$RAB12CD.docx"));
}

TEST_F(ResultsPageOnNtfs, OtherFileSystemNamesAreNotAValidDrive) {
    for (const char* name : {"FAT12", "UNKNOWN", "RAW", "Basic data partition"}) {
        messages.clear();
        open(name);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"not a valid drive."}) << name;
        EXPECT_EQ(page->controls.text(VolumeScanDlg::kStatus), "Not a valid Drive .Go back") << name;
        EXPECT_TRUE(page->controls.isEnabled(VolumeScanDlg::kBack)) << name;
        EXPECT_EQ(page->activeParser(), nullptr) << name;
        EXPECT_EQ(tree().itemCount(), 0u) << name;
    }
}

TEST_F(ResultsPageOnNtfs, LetterCaseOfTheNameDoesNotMatter) {
    open("ntfs");
    EXPECT_NE(page->volumeScan(), nullptr);
    EXPECT_EQ(tree().GetItemText(tree().children(tree().rootItem()).back()), u"ORPHAN_ENTRY");
}

TEST_F(ResultsPageOnNtfs, WithoutAReaderThePageAsksForARestartAndKeepsBackDisabled) {
    // Undoes the last part of SetUp, so the page starts without an image to read. Unlike a refused
    // file system name, this leaves Back disabled.
    app.replaceReader(nullptr);
    open();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Please Restart the program to re begin necessary initialization..."});
    EXPECT_FALSE(page->controls.isEnabled(VolumeScanDlg::kBack));
    EXPECT_EQ(page->activeParser(), nullptr);
}

TEST_F(ResultsPageOnNtfs, RecycleCopiesLeaveNoFileInTheRunsPrivateFolder) {
    // A temporary folder of this test's own, so folders that tests running beside it make
    // are not counted.
    auto own = platform::TempFolder::create("recycle-test");
    ASSERT_TRUE(own) << own.error().what;
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> savedTmp = oldTmp ? std::optional<std::string>{oldTmp} : std::nullopt;
    ::setenv("TMPDIR", own->path().c_str(), 1);
    // Restores the variable in a destructor, so it also happens when an ASSERT below returns
    // early. It refers to savedTmp, which is declared before it and therefore outlives it.
    struct RestoreTmp {
        const std::optional<std::string>& saved;
        ~RestoreTmp() {
            if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
            else ::unsetenv("TMPDIR");
        }
    } restore{savedTmp};
    const fs::path tmp = own->path();
    auto recycleFolders = [&] {
        std::set<fs::path> found;
        for (const auto& e : fs::directory_iterator(tmp))
            if (e.path().filename().string().starts_with("diskharbor-recycle")) found.insert(e.path());
        return found;
    };
    // The private folder is told apart by comparing the listing before and after the scan.
    const std::set<fs::path> before = recycleFolders();
    open();
    std::set<fs::path> added;
    for (const fs::path& p : recycleFolders())
        if (!before.contains(p)) added.insert(p);
    ASSERT_EQ(added.size(), 1u) << "one private folder for the run";
    EXPECT_TRUE(fs::is_empty(*added.begin())) << "the three copies are gone, the 4000-byte one too";
    EXPECT_EQ(fs::status(*added.begin()).permissions() & fs::perms::others_all, fs::perms::none);
    // The page is destroyed here rather than in TearDown, because its folder should disappear with
    // it.
    page.reset();
    EXPECT_FALSE(fs::exists(*added.begin())) << "removed with the page";
}

TEST_F(ResultsPageOnNtfs, BrowsingWhileASearchOrASaveRunsNeitherRacesNorBlocks) {
    open();
    // The interface thread's part: label clicks and expansions, each through the dispatcher
    // as the window's events run, while the worker reads records and the volume.
    // Between two events the window's loop lets the worker's own calls through; the pause
    // here does that (a lock taken again at once could keep the worker out for good). The
    // bound only keeps a worker that never ends from holding the run.
    auto browse = [&] {
        int clicks = 0;
        for (int rounds = 0; (page->workerBusy() || clicks < 3) && rounds < 20'000; ++rounds) {
            dispatcher.runAndWait([&] {
                for (const char16_t* name : {u"big", u"Work", u"Trash", u"notes.txt"}) clickLabel(topItem(name));
                tree().Expand(topItem(u"Work"), controls::ExpandCode::Expand);
            });
            ++clicks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return clicks;
    };
    page->controls.userSetText(VolumeScanDlg::kPattern, "entry|txt");
    page->OnSearch();
    EXPECT_GE(browse(), 3);
    waitIdle();
    tree().selectItem(topItem(u"big"));
    chooser.queueFolder(out);
    page->OnSave();
    EXPECT_GE(browse(), 3);
    waitIdle();
    std::size_t saved = 0;
    for (const auto& e : fs::directory_iterator(out)) saved += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(saved, 300u) << "every file of big/ while the tree was browsed";
    EXPECT_EQ(messages.texts().back(), "work done");
}

// The volume whose entries meet in one host name (fixtures/make-results-volume.sh).
class SaveNamesOnNtfs : public ResultsPageOnNtfs {
protected:
    std::string volumeName() const override { return "save-names-ntfs"; }

    // Every file below `dir`: its path relative to `dir` and the SHA-256 of its content.
    static std::map<std::string, std::string> savedFiles(const fs::path& dir) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = fileSha(e.path());
        return files;
    }
    // The SHA-256 of the truth's row for `path` that is deleted or not (two rows share a path).
    std::string truthSha(const std::string& path, bool deleted) {
        std::ifstream in{testing::resultsFixtureDir() / "save-names-ntfs.truth.tsv"};
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream s{line};
            for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
            if (f.size() == 7 && f[0] == path && (f[6] == "1") == deleted) return f[3];
        }
        ADD_FAILURE() << "no truth row for " << path;
        return {};
    }
    void saveFolder(TreeItem folder) {
        tree().selectItem(folder);
        chooser.queueFolder(out);
        messages.clear();
        page->OnSave();
        waitIdle();
    }
};

TEST_F(SaveNamesOnNtfs, EntriesMeetingInOneHostNameAreAllSavedLiveOnesUnderTheirOwnNames) {
    open();
    saveFolder(topItem(u"Clash"));
    EXPECT_EQ(messages.texts().back(), "work done");
    const auto files = savedFiles(out);
    // The live report keeps its name; the deleted one, met in the same folder, is numbered.
    EXPECT_EQ(files.at("report.txt"), truthSha("Clash/report.txt", false));
    EXPECT_EQ(files.at("report (2).txt"), truthSha("Clash/report.txt", true));
    // a\b.txt and a_b.txt, x.txt and "x.txt ": one of each pair is numbered, both are there.
    const std::set<std::string> pairAB{files.at("a_b.txt"), files.at("a_b (2).txt")};
    EXPECT_EQ(pairAB, (std::set<std::string>{truthSha("Clash/a\\b.txt", false), truthSha("Clash/a_b.txt", false)}));
    const std::set<std::string> pairX{files.at("x.txt"), files.at("x (2).txt")};
    EXPECT_EQ(pairX, (std::set<std::string>{truthSha("Clash/x.txt", false), truthSha("Clash/x.txt ", false)}));
    // The folder doc\x and the file doc_x: one takes the name, the other is numbered.
    const bool folderFirst = fs::is_directory(out / "doc_x");
    const fs::path folder = out / (folderFirst ? "doc_x" : "doc_x (2)");
    const fs::path file = out / (folderFirst ? "doc_x (2)" : "doc_x");
    EXPECT_EQ(fileSha(folder / "inner.txt"), truthSha("Clash/doc\\x/inner.txt", false));
    EXPECT_EQ(fileSha(file), truthSha("Clash/doc_x", false));
    EXPECT_EQ(files.size(), 8u) << "nothing lost, nothing more";
}

TEST_F(SaveNamesOnNtfs, RecycleRecordsOfBothVersionsNameTheirEntriesAndEqualNamesBothSave) {
    open();
    const TreeItem sid = openRecycleSubfolder(u"S-1-5-21-1002");
    ASSERT_NE(sid, controls::kNoItem);
    const std::vector<std::u16string> texts = childNames(sid);
    const std::multiset<std::u16string> names{texts.begin(), texts.end()};
    EXPECT_EQ(names, (std::multiset<std::u16string>{u"$IAAAAAA.txt", u"$IBBBBBB.txt", u"$ICCCCCC.txt",
                                                    u"same.txt", u"same.txt", u"$RCCCCCC.txt"}))
        << "version 1 and 2 records rename their pairs; version 3 is not read";
    saveFolder(sid);
    const auto files = savedFiles(out);
    const std::string sid1002 = "$RECYCLE.BIN/S-1-5-21-1002/";
    EXPECT_EQ(files.at("same.txt"), truthSha(sid1002 + "$RAAAAAA.txt", false));
    EXPECT_EQ(files.at("same (2).txt"), truthSha(sid1002 + "$RBBBBBB.txt", false));
    EXPECT_EQ(files.at("$RCCCCCC.txt"), truthSha(sid1002 + "$RCCCCCC.txt", false));
    EXPECT_EQ(files.size(), 6u);
}

}  // namespace
}  // namespace dh::wizard::results
