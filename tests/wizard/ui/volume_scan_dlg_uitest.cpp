// The results page's window end to end on a real NTFS volume (mkntfs + ntfs-3g): the scan
// with Pause, Resume, Stop and Back, folder clicks with the truth's sizes and times, deleted
// entries in red, the folder save, the double-click save, the search and the recycle-bin
// names, with screenshots.
#include "wizard/ui/volume_scan_dlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QStyle>
#include <QToolTip>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/desktop_file_icons.h"
#include "controls/ui/xhtml_tree_view.h"
#include "platform/temp_folder.h"
#include "storage/file_read_seek.h"
#include "support/sha256.h"
#include "wizard/results/results_fixture.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using controls::TreeItem;
using L = wizard::results::VolumeScanDlg;
using wizard::results::testing::TruthEntry;

// Reads the whole file into memory, in binary so that no byte is translated. A missing file gives
// the hash of no bytes rather than an error, so callers check that the file exists first.
std::string fileSha(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    return sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

// The file clock may count from another epoch than Unix time, hence the conversion to the system
// clock. Fractions of a second are cut off, because the expected times are compared as whole
// seconds.
std::int64_t mtimeSeconds(const fs::path& p) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
        .count();
}

// The page runs on the same seams as every other page.
using ResultsRun = WizardRun;

// Runs the results page on a real volume image, with the volume's recorded truth to compare
// against. A plain widget stands in for the page that opened it. Tests open the page, wait for its
// worker, then click tree labels and read the file list; those that look at a running worker hold
// it at one of its calls through the run's dispatcher.
class VolumeScanDlgUi : public ::testing::Test {
protected:
    // The time zone is set before anything formats a time, so the local times in the list can be
    // compared with UTC text. tzset() makes the C library take up the new value.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // A volume that cannot be unpacked skips the test instead of failing it. The members set
        // further down are then still empty, and TearDown has to cope with that.
        const auto unpacked = wizard::results::testing::unpackResultsVolume(scratch.path());
        if (unpacked.skipReason) GTEST_SKIP() << *unpacked.skipReason;
        truth = wizard::results::testing::readTruth(wizard::results::testing::resultsFixtureDir() /
                                                    "results-ntfs.truth.tsv");
        auto reader = std::make_unique<storage::FileReadSeek>(run.app, run.messages);
        ASSERT_TRUE(reader->open(unpacked.image));
        // The application takes ownership of the opened reader. The page itself is handed a volume
        // description and no image.
        run.app.replaceReader(std::move(reader));
        out = scratch.path() / "out";
        fs::create_directory(out);
        // Never shown here, so a test that later finds it visible knows that Back did it.
        owner = std::make_unique<QWidget>();
    }
    // The run is finished and scheduled deletions are carried out before the page is deleted. If
    // the page has already deleted itself, or was never opened, the pointer is null and the delete
    // does nothing. The owner goes last because it is the page's parent and would otherwise delete
    // it.
    void TearDown() override {
        run.finish();
        WizardRun::runDeferredDeletes();
        delete page.data();
        owner.reset();
    }

    // Opens the page as the recovery-mode page does; waits for the scan's end unless told.
    wizard::ui::VolumeScanDlg* open(bool waitForScan = true, std::string fileSystem = "NTFS") {
        storage::partitions::VolumeEntry volume{fileSystem, "", "0", "8", 0};
        page = new wizard::ui::VolumeScanDlg(run.context, {volume, 1}, owner.get());
        page->show();
        if (waitForScan) waitScan();
        return page.data();
    }
    // The worker can be done while events it caused are still queued, so these are handled before
    // a test looks at the controls. A failed ASSERT leaves this helper but not the test that
    // called it.
    void waitScan() {
        ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the worker did not end";
        QApplication::processEvents();
    }
    controls::CXHtmlTree& tree() { return page->logic().treeControl(); }
    // Looks at direct children only and compares letter case, so "a.TXT" in the root is not
    // mistaken for "a.txt". A folder's children exist once it has been clicked, so callers click
    // the parent first. A missing name is recorded as a failure and returns kNoItem, since ASSERT
    // cannot be used in a function with a result.
    TreeItem child(TreeItem parent, std::u16string_view name) {
        for (TreeItem a : tree().children(parent))
            if (tree().GetItemText(a) == name) return a;
        ADD_FAILURE() << "no item";
        return controls::kNoItem;
    }
    TreeItem top(std::u16string_view name) { return child(tree().rootItem(), name); }
    // Scrolls before measuring, because the position is relative to the viewport and moves with
    // it. The events are handled in between so that the layout has settled. Aiming at the label
    // keeps the click off the check box.
    QPoint labelCenter(TreeItem item) {
        auto* view = page->treeView();
        view->scrollTo(view->itemModel().indexOf(item));
        QApplication::processEvents();
        return view->partsOf(item).label.center();
    }
    void clickLabel(TreeItem item) {
        QTest::mouseClick(page->treeView()->viewport(), Qt::LeftButton, {}, labelCenter(item));
    }
    // A real double click begins with a single one, so the page gets that first and has to cope
    // with its effects.
    void doubleClickLabel(TreeItem item) {
        const QPoint at = labelCenter(item);
        QTest::mouseClick(page->treeView()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(page->treeView()->viewport(), Qt::LeftButton, {}, at);
    }
    std::vector<std::string> listColumn(int column) {
        std::vector<std::string> v;
        for (int r = 0; r < page->fileList()->rowCount(); ++r)
            v.push_back(page->fileList()->topLevelItem(r)->text(column).toStdString());
        return v;
    }
    QString statusText() { return page->widgetAs<QLabel>(L::kStatus)->text(); }
    void search(const QString& pattern) {
        typeInto(*page, L::kPattern, pattern);
        click(*page, L::kSearch);
        ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
        QApplication::processEvents();
    }

    // Declared first and so destroyed last: the reader in the run has the image in this folder
    // open until the run is gone.
    ScratchFolder scratch;
    ResultsRun run;
    std::map<std::string, TruthEntry> truth;
    std::unique_ptr<QWidget> owner;
    // The page deletes itself after Back or an exit, and this pointer turns null when it does.
    QPointer<wizard::ui::VolumeScanDlg> page;
    fs::path out;
};

TEST_F(VolumeScanDlgUi, ScanShowsTheFirstLevelWithOrphanEntryLast) {
    open();
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Scanning processing done.Select save button to save the data."});
    EXPECT_EQ(statusText(), "Scanning processing done.Select save button to save the data.");
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    for (const int id : {L::kProgress, L::kPause, L::kResume, L::kStop, L::kOutputFolder, L::kCandidates})
        EXPECT_TRUE(page->widget(id)->isHidden()) << id;
    EXPECT_EQ(page->widgetAs<QLineEdit>(L::kVolumeData)->text(), "0");
    const auto& first = tree().children(tree().rootItem());
    ASSERT_GE(first.size(), 7u);
    EXPECT_EQ(tree().GetItemText(first.back()), u"ORPHAN_ENTRY");
    // Icons come from the desktop theme by type: the two text files share one, which is
    // neither the folder's nor that of a file of unknown type.
    const int textIcon = tree().itemImage(top(u"a.TXT"));
    EXPECT_EQ(tree().itemImage(top(u"notes.txt")), textIcon);
    EXPECT_NE(textIcon, tree().itemImage(top(u"Work")));
    EXPECT_NE(textIcon, controls::ui::DesktopFileIcons::kGenericFileIcon);
    EXPECT_TRUE(tree().isExpanded(tree().rootItem()));
    const QModelIndex rootIndex = page->treeView()->itemModel().indexOf(tree().rootItem());
    EXPECT_EQ(page->treeView()->model()->rowCount(rootIndex), static_cast<int>(first.size()));
    for (const auto& [id, tip] : {std::pair{L::kSearch, "Search"}, std::pair{L::kPause, "Pause"},
                                  std::pair{L::kResume, "Resume"}, std::pair{L::kStop, "Stop"},
                                  std::pair{L::kBack, "Back"}, std::pair{L::kSave, "Save"}})
        EXPECT_EQ(button(*page, id)->toolTip(), tip);
    EXPECT_FALSE(screenshot(*page, "results-after-scan").empty());
}

TEST_F(VolumeScanDlgUi, ClickingAFolderFillsItAndListsItsFilesWithTheTruthsSizesAndTimes) {
    open();
    const TreeItem work = top(u"Work");
    // The click is what fills the folder. Work then has four children in the tree, but the list
    // shows three rows, because the subfolder Sub is not a file.
    clickLabel(work);
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"a.txt", "b.txt", "c.bin"}));
    EXPECT_EQ(listColumn(4), (std::vector<std::string>{"4.88 KB", "120 Bytes", "10.00 KB"}));
    using wizard::results::testing::listTimeUtc;
    EXPECT_EQ(listColumn(3), (std::vector<std::string>{listTimeUtc(truth["Work/a.txt"].mtime),
                                                        listTimeUtc(truth["Work/b.txt"].mtime),
                                                        listTimeUtc(truth["Work/c.bin"].mtime)}));
    EXPECT_EQ(listColumn(2)[1], listTimeUtc(truth["Work/b.txt"].atime));
    EXPECT_EQ(page->fileList()->headerItem()->text(0), "File(s) List");
    EXPECT_EQ(page->fileList()->headerItem()->text(5), "Attribute");
    EXPECT_EQ(tree().children(work).size(), 4u);
    EXPECT_FALSE(screenshot(*page, "results-after-folder-click").empty());

    const TreeItem trash = top(u"Trash");
    clickLabel(trash);
    // The deleted file has the special colour, while the kept one has a default TextColor, meaning
    // none was set. In the list the deleted entry comes after the existing one.
    EXPECT_EQ(tree().itemTextColor(child(trash, u"deleted.txt")), controls::TextColor{controls::kDeletedEntryColor});
    EXPECT_EQ(tree().itemTextColor(child(trash, u"kept.txt")), controls::TextColor{});
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"kept.txt", "deleted.txt"}));
}

TEST_F(VolumeScanDlgUi, SaveWritesTheFolderWithContentsAndTimesAfterTheRightCount) {
    open();
    const TreeItem work = top(u"Work");
    clickLabel(work);
    // The folder answer must be waiting before Save is clicked, and the scan's closing message is
    // cleared because the whole message list is compared afterwards.
    run.chooser.queueFolder(out);
    run.messages.clear();
    click(*page, L::kSave);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
    QApplication::processEvents();
    // The count is 5 although Work itself holds three files: the two in Sub are included, even
    // though Sub was never clicked.
    ASSERT_EQ(run.messages.texts(),
              (std::vector<std::string>{
                  "Number of files found inside this folder = 5 .Do you want to continue dumping these files..?",
                  "work done"}));
    for (const char* path : {"Work/a.txt", "Work/b.txt", "Work/c.bin", "Work/Sub/d.txt", "Work/Sub/e.txt"}) {
        // The contents go straight into the chosen folder without a folder named Work:
        // Work/Sub/d.txt is expected at out/Sub/d.txt.
        const fs::path saved = out / fs::path{path}.lexically_relative("Work");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), truth[path].sha256) << path;
        EXPECT_EQ(mtimeSeconds(saved), std::stoll(truth[path].mtime)) << path;
    }
    EXPECT_TRUE(page->widget(L::kProgress)->isHidden());
    EXPECT_EQ(page->widgetAs<QLabel>(L::kFileSize)->text(), "");
}

TEST_F(VolumeScanDlgUi, StopEndsAFolderSaveAndBackWaitsForIt) {
    open();
    clickLabel(top(u"big"));
    run.chooser.queueFolder(out);
    run.messages.clear();
    // The count starts when the hold is set, so the calls already made by the finished scan do not
    // matter.
    run.dispatcher.holdAtCall(1);  // the save's first report
    click(*page, L::kSave);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_FALSE(page->widget(L::kStop)->isHidden()) << "a running save can be stopped";
    // Called while the save is held, so Back has to refuse with its message and leave the page in
    // place. Stop is then pressed before the release, so the save finds the request as soon as it
    // goes on.
    page->logic().OnBack();
    click(*page, L::kStop);
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
    QApplication::processEvents();
    // A stopped save still closes with "work done", so this text does not tell whether the files
    // are complete.
    EXPECT_EQ(run.messages.texts(),
              (std::vector<std::string>{
                  "Number of files found inside this folder = 300 .Do you want to continue dumping these files..?",
                  "Please wait for the running process.", "work done"}));
    std::size_t written = 0;
    for (const auto& e : fs::directory_iterator(out)) written += e.is_regular_file() ? 1 : 0;
    // One file is allowed, because the entry in hand when Stop was pressed may still be finished.
    EXPECT_LE(written, 1u) << "the save ended before its next entry";
    // A stop does not keep a later save from writing everything.
    run.chooser.queueFolder(out);
    run.messages.clear();
    click(*page, L::kSave);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
    written = 0;
    for (const auto& e : fs::directory_iterator(out)) written += e.is_regular_file() ? 1 : 0;
    // Exactly 300: a file left by the stopped save is written under its own name again, not beside
    // itself under a new one.
    EXPECT_EQ(written, 300u);
}

TEST_F(VolumeScanDlgUi, DoubleClickOnAFileSavesItIntoTheChosenFolder) {
    open();
    run.chooser.queueFolder(out);
    // There is no wait for a worker here: the file has to exist once the clicks and the pending
    // events have been handled.
    doubleClickLabel(top(u"notes.txt"));
    QApplication::processEvents();
    EXPECT_EQ(run.chooser.folderRequests(), std::vector<std::string>{"Please choose a folder."});
    ASSERT_TRUE(fs::exists(out / "notes.txt"));
    EXPECT_EQ(fileSha(out / "notes.txt"), truth["notes.txt"].sha256);
    EXPECT_EQ(mtimeSeconds(out / "notes.txt"), std::stoll(truth["notes.txt"].mtime));
}

TEST_F(VolumeScanDlgUi, SearchWithPatternsAlternativesEmptyAndBadPattern) {
    open();
    // The pattern may match any part of a name, and hits are listed with their path from ROOT,
    // unlike the bare names after a folder click.
    search("notes");
    EXPECT_EQ(listColumn(0), std::vector<std::string>{"ROOT\\notes.txt"});
    search("kept|notes");
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"ROOT\\Trash\\kept.txt", "ROOT\\notes.txt"}));
    EXPECT_EQ(listColumn(4)[1], "2.44 KB");
    EXPECT_EQ(statusText(), "searched file 2");
    EXPECT_FALSE(screenshot(*page, "results-after-search").empty());
    EXPECT_TRUE(page->treeView()->isEnabled()) << "enabled again after each top-level folder";

    run.messages.clear();
    // An empty pattern matches nothing rather than everything. It still clears the rows of the
    // search before and reports its end.
    search("");
    EXPECT_TRUE(listColumn(0).empty());
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Searching Finished"});

    run.messages.clear();
    // An unclosed group is no valid regular expression. It has to end in a message with the page
    // usable again, which the next search confirms.
    search("(");
    EXPECT_EQ(run.messages.texts(),
              std::vector<std::string>{"such characters are not allowed for search.Try again with different pattern."});
    EXPECT_TRUE(page->widget(L::kProgress)->isHidden());
    // The backslash makes the dot literal. The hit in Work comes before the one in the root
    // itself, so the rows follow the walk through the tree.
    search("a\\.TXT");
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"ROOT\\Work\\a.txt", "ROOT\\a.TXT"})) << "letter case ignored";
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
}

TEST_F(VolumeScanDlgUi, ListCheckClickChecksTheTreeItemButNotAfterASearch) {
    open();
    const TreeItem work = top(u"Work");
    clickLabel(work);
    page->fileList()->topLevelItem(1)->setCheckState(0, Qt::Checked);  // as the user's click does
    EXPECT_TRUE(tree().checkFlag(child(work, u"b.txt")));
    search("notes");
    // This row is ROOT\notes.txt, which also exists as a tree item. After a search, checking the
    // row must not reach that item.
    page->fileList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(tree().checkFlag(top(u"notes.txt"))) << "search rows are not tree items";
}

// On the page's default size every column header and every date and size cell shows whole;
// the headers are left-aligned, cells have grid lines, and a cut-off cell shows its whole
// text as a tooltip. Save and Search carry their pictures.
TEST_F(VolumeScanDlgUi, TheListShowsItsHeadersAndCellsWhole) {
    open();
    clickLabel(top(u"Work"));
    controls::ui::CCheckListCtrl& list = *page->fileList();
    ASSERT_EQ(list.rowCount(), 3);
    QHeaderView& header = list.header();
    const QFontMetrics headerFont = header.fontMetrics();
    const int headerMargin = 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    for (int c = 0; c < list.columnCount(); ++c) {
        const QString text = list.headerItem()->text(c);
        const int box = c == 0 ? 22 : 0;  // the header's check box beside its text
        EXPECT_LE(headerFont.horizontalAdvance(text) + headerMargin + box, header.sectionSize(c)) << text.toStdString();
        for (int r = 0; r < list.rowCount(); ++r)
            EXPECT_FALSE(list.cellCutOff(r, c)) << list.topLevelItem(r)->text(c).toStdString();
    }
    EXPECT_TRUE(header.defaultAlignment() & Qt::AlignLeft);
    EXPECT_TRUE(list.gridLines());
    const QImage cells = list.viewport()->grab().toImage();
    const QRect firstRow = list.visualItemRect(list.topLevelItem(0));
    const int edge = header.sectionPosition(1) - 1;
    EXPECT_EQ(cells.pixelColor(edge, firstRow.center().y()).rgb(), list.palette().color(QPalette::Mid).rgb());

    header.resizeSection(0, 30);
    ASSERT_TRUE(list.cellCutOff(0, 0));
    const QPoint at = list.visualRect(list.model()->index(0, 0)).center();
    QHelpEvent tip(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &tip);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), list.topLevelItem(0)->text(0));
    QToolTip::hideText();

    for (const int id : {L::kSave, L::kSearch})
        EXPECT_FALSE(page->widgetAs<QAbstractButton>(id)->icon().isNull()) << id;
}

// The header box sets the rows the page keeps, not the tree: that goes only through a row's
// own box.
TEST_F(VolumeScanDlgUi, TheHeaderBoxSetsThePagesRowsButNotTheTree) {
    open();
    const TreeItem work = top(u"Work");
    clickLabel(work);
    const auto& rows = page->logic().fileList();
    ASSERT_EQ(rows.size(), 3u);
    for (const bool checked : {true, false}) {
        page->fileList()->header().OnItemClicked(0);
        for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows.row(r).checked, checked) << r;
        EXPECT_FALSE(tree().checkFlag(child(work, u"a.txt")));
    }
}

TEST_F(VolumeScanDlgUi, RecycleBinPairIsListedUnderItsFormerName) {
    open();
    const TreeItem bin = top(u"$RECYCLE.BIN");
    // The subfolder exists in the tree after this click, and its parent has to be expanded before
    // the label has a place on screen to click.
    clickLabel(bin);
    page->treeView()->expand(page->treeView()->itemModel().indexOf(bin));
    tree().Expand(bin, controls::ExpandCode::Expand);
    const TreeItem sid = child(bin, u"S-1-5-21-1000");
    clickLabel(sid);
    EXPECT_EQ(listColumn(0), (std::vector<std::string>{"$IAB12CD.docx", "Report.docx", "$IBIG0001.bin", "$RBIG0001.bin"}));
}

TEST_F(VolumeScanDlgUi, BackIsRefusedDuringTheScanAndPauseResumeHoldTheWorker) {
    // Set before the page opens, because opening it starts the worker.
    run.dispatcher.holdAtCall(1);  // the worker's first trip: the root item
    open(/*waitForScan=*/false);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_FALSE(page->widget(L::kBack)->isEnabled());
    page->logic().OnBack();  // the button is disabled; the handler refuses all the same
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"Please wait for the running process."});
    click(*page, L::kPause);
    EXPECT_EQ(statusText(), "Pause button pressed");
    click(*page, L::kPause);
    run.dispatcher.release();
    // A pause does not stop the worker at once; it takes effect at the worker's next report, so
    // the hold has to be released before the gate can be seen waiting.
    ASSERT_TRUE(waitFor([&] { return page->logic().pauseGate().isWaiting(); })) << "held at its next report";
    click(*page, L::kResume);
    EXPECT_EQ(statusText(), "Resume button pressed");
    // Gives the worker time to run on if a single resume were enough. With two pauses and one
    // resume, one pause is still open and the gate has to keep waiting.
    QTest::qWait(100);
    EXPECT_TRUE(page->logic().pauseGate().isWaiting()) << "two pauses need two resumes";
    click(*page, L::kResume);
    waitScan();
    EXPECT_EQ(run.messages.texts().back(), "Scanning processing done.Select save button to save the data.");
    EXPECT_EQ(tree().GetItemText(tree().children(tree().rootItem()).back()), u"ORPHAN_ENTRY");
    run.messages.clear();
    // With no worker running, Pause must leave the status line alone and must not leave a pause
    // behind that would block a later one.
    click(*page, L::kPause);  // no worker: nothing
    EXPECT_EQ(statusText(), "Scanning processing done.Select save button to save the data.");
    click(*page, L::kBack);
    EXPECT_TRUE(owner->isVisible()) << "the page it came from is shown again";
    WizardRun::runDeferredDeletes();
    EXPECT_TRUE(page.isNull());
}

TEST_F(VolumeScanDlgUi, StopEndsTheScansLoopAndTheScanStillEndsNormally) {
    run.dispatcher.holdAtCall(1);
    open(false);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    // Pressed while the worker is held at its first call, so the request is there before the
    // scan's loop begins.
    click(*page, L::kStop);
    EXPECT_EQ(statusText(), "stop button pressed.Please wait for the process to be stopped.");
    run.dispatcher.release();
    waitScan();
    EXPECT_EQ(run.messages.texts().back(), "Scanning processing done.Select save button to save the data.");
    // Stopped before the records were collected: no root directory was found, so the tree
    // keeps its root item alone; the page is browsing again.
    EXPECT_EQ(tree().itemCount(), 1u);
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    EXPECT_TRUE(page->widget(L::kStop)->isHidden());
}

TEST_F(VolumeScanDlgUi, ExitDuringAPausedScanEndsCleanly) {
    run.dispatcher.holdAtCall(1);
    open(false);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    click(*page, L::kPause);
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return page->logic().pauseGate().isWaiting(); }));
    // The worker is waiting at the pause gate and nobody will press Resume, so leaving has to let
    // it go as well. The window hides at once, but it must exist until the worker has ended.
    page->logic().OnExit();
    EXPECT_EQ(statusText(), "All thread Stopped");
    EXPECT_TRUE(page->isHidden());
    // Deferred deletions are carried out on each try, because the page is scheduled for deletion
    // at some moment during the wait and not before it.
    ASSERT_TRUE(waitFor([&] {
        WizardRun::runDeferredDeletes();
        return page.isNull();
    })) << "the window goes once its worker has ended";
}

TEST_F(VolumeScanDlgUi, UnknownFileSystemIsNotAValidDrive) {
    // A name the page does not know is refused without a scan. The tree stays empty, without even
    // the root item that a stopped scan leaves, and Back is the way out.
    open(true, "FAT12");
    EXPECT_EQ(run.messages.texts(), std::vector<std::string>{"not a valid drive."});
    EXPECT_EQ(statusText(), "Not a valid Drive .Go back");
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    EXPECT_EQ(page->treeView()->model()->rowCount(), 0);
}

}  // namespace
}  // namespace dh::test
