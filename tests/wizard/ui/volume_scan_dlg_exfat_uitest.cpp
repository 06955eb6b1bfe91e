// The results page's window end to end on a real exFAT volume (mkfs.exfat + exfat-fuse): the
// scan with its two message boxes, a folder clicked with the mouse listing its files, the
// folder save through the Save button, and a double click saving a file with its notice.
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "controls/ui/check_list_ctrl.h"
#include "controls/ui/xhtml_tree_view.h"
#include "filesystems/exfat/exfat_fixture.h"
#include "storage/file_read_seek.h"
#include "support/sha256.h"
#include "wizard/results/results_fixture.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using controls::TreeItem;
using L = wizard::results::VolumeScanDlg;

std::string fileSha(const fs::path& p) {
    std::ifstream in{p, std::ios::binary};
    std::string bytes{std::istreambuf_iterator<char>{in}, {}};
    return sha256Hex(std::as_bytes(std::span{bytes.data(), bytes.size()}));
}

std::int64_t mtimeSeconds(const fs::path& p) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
        .count();
}

class ExFatVolumeScanDlgUi : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::string why;
        const auto image = volumes::volumeImage(exfat::exfatVolumes(), "exfat-4k", why);
        if (!image) GTEST_SKIP() << why;
        for (const exfat::TruthRow& t : exfat::readTruth("exfat-4k")) truth[t.shownPath()] = t;
        auto reader = std::make_unique<storage::FileReadSeek>(run.app, run.messages);
        ASSERT_TRUE(reader->open(*image));
        run.app.replaceReader(std::move(reader));
        out = scratch.path() / "out";
        fs::create_directory(out);
        owner = std::make_unique<QWidget>();
        storage::partitions::VolumeEntry volume{"FAT64", "", "0", "32", 0};
        page = new wizard::ui::VolumeScanDlg(run.context, {volume, 1}, owner.get());
        page->show();
        ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); })) << "the worker did not end";
        QApplication::processEvents();
    }
    void TearDown() override {
        run.finish();
        WizardRun::runDeferredDeletes();
        delete page.data();
        owner.reset();
    }
    controls::CXHtmlTree& tree() { return page->logic().treeControl(); }
    TreeItem top(std::u16string_view name) {
        for (TreeItem a : tree().children(tree().rootItem()))
            if (tree().GetItemText(a) == name) return a;
        ADD_FAILURE() << "no item";
        return controls::kNoItem;
    }
    QPoint labelCenter(TreeItem item) {
        auto* view = page->treeView();
        view->scrollTo(view->itemModel().indexOf(item));
        QApplication::processEvents();
        return view->partsOf(item).label.center();
    }
    std::vector<std::string> listColumn(int column) {
        std::vector<std::string> v;
        for (int r = 0; r < page->fileList()->rowCount(); ++r)
            v.push_back(page->fileList()->topLevelItem(r)->text(column).toStdString());
        return v;
    }

    ScratchFolder scratch;
    WizardRun run;
    std::map<std::string, exfat::TruthRow> truth;
    std::unique_ptr<QWidget> owner;
    QPointer<wizard::ui::VolumeScanDlg> page;
    fs::path out;
};

TEST_F(ExFatVolumeScanDlgUi, ScanClickAndFolderSave) {
    EXPECT_EQ(run.messages.texts(),
              (std::vector<std::string>{"done...", "Scanning processing done.Select save button to save the data."}));
    EXPECT_TRUE(page->widget(L::kBack)->isEnabled());
    EXPECT_GT(tree().children(tree().rootItem()).size(), 200u);

    const TreeItem docs = top(u"docs");
    QTest::mouseClick(page->treeView()->viewport(), Qt::LeftButton, {}, labelCenter(docs));
    EXPECT_EQ(listColumn(0), std::vector<std::string>{"empty.txt"});
    EXPECT_EQ(listColumn(4), std::vector<std::string>{"0 Bytes"});
    EXPECT_FALSE(screenshot(*page, "results-exfat-after-folder-click").empty());

    run.chooser.queueFolder(out);
    run.messages.clear();
    click(*page, L::kSave);
    ASSERT_TRUE(waitFor([&] { return !page->logic().workerBusy(); }));
    QApplication::processEvents();
    EXPECT_EQ(run.messages.texts(),
              (std::vector<std::string>{
                  "number of files found inside this folder = 2 .Do you want to continue dumping these files..?",
                  "work done"}));
    for (const char* path : {"docs/empty.txt", "docs/sub/deeper/nested file.txt"}) {
        const fs::path saved = out / fs::path{path}.lexically_relative("docs");
        ASSERT_TRUE(fs::exists(saved)) << path;
        EXPECT_EQ(fileSha(saved), truth.at(path).sha256) << path;
        EXPECT_EQ(mtimeSeconds(saved), std::stoll(exfat::TruthRow::seconds(truth.at(path).mtimeNs))) << path;
    }
}

TEST_F(ExFatVolumeScanDlgUi, DoubleClickSavesTheFileAndSaysWhere) {
    run.chooser.queueFolder(out);
    run.messages.clear();
    const QPoint at = labelCenter(top(u"README.txt"));
    QTest::mouseClick(page->treeView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(page->treeView()->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    ASSERT_TRUE(fs::exists(out / "README.txt"));
    EXPECT_EQ(fileSha(out / "README.txt"), truth.at("README.txt").sha256);
    EXPECT_EQ(run.messages.texts(),
              std::vector<std::string>{"file is dumped in path  :  " + (out / "README.txt").string() + "   "});
}

}  // namespace
}  // namespace dh::test
