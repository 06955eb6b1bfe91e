// What the wizard's GUI tests share: the seams of a run (recorded message boxes, scripted
// choosers, the real Qt dispatcher behind a gate that can hold a worker), waiting for the
// event loop, clicking controls by number, and screenshots.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/messages.h"
#include "platform/ui/qt_dispatcher.h"
#include "storage/shared_state.h"
#include "support/fixture_paths.h"
#include "wizard/disk_image_saving.h"
#include "wizard/services.h"
#include "wizard/ui/page_window.h"
#include "wizard/worker.h"

namespace dh::test {

// The Qt dispatcher, with a gate that holds a worker at its n-th call from now on, until the
// test lets it go. The interface thread is never held.
class GatedDispatcher final : public platform::Dispatcher {
public:
    void runAndWait(const std::function<void()>& call) override {
        if (QThread::currentThread() != qApp->thread()) {
            std::unique_lock lock{mutex_};
            if (holdAt_ > 0 && ++workerCalls_ == holdAt_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !held_; });
            }
        }
        qt_.runAndWait(call);
    }

    // Holds the worker at its n-th call from now (1: the next one).
    void holdAtCall(int n) {
        std::lock_guard lock{mutex_};
        holdAt_ = n;
        workerCalls_ = 0;
        held_ = false;
    }
    bool isHolding() {
        std::lock_guard lock{mutex_};
        return held_;
    }
    void release() {
        std::lock_guard lock{mutex_};
        holdAt_ = 0;
        held_ = false;
        changed_.notify_all();
    }
    platform::ui::QtDispatcher& qt() { return qt_; }

private:
    platform::ui::QtDispatcher qt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int holdAt_ = 0;
    int workerCalls_ = 0;
    bool held_ = false;
};

// A probe that answers what the test says, for paths the real file system cannot give.
class FixedProbe final : public wizard::FreeSpaceProbe {
public:
    explicit FixedProbe(wizard::ProbeOutcome outcome) : outcome_{outcome} {}
    wizard::ProbeOutcome probe(const std::filesystem::path&, std::uint64_t) override { return outcome_; }

private:
    wizard::ProbeOutcome outcome_;
};

// One run's seams and shared state.
struct WizardRun {
    storage::SharedState app;
    platform::RecordingMessageSink messages;
    GatedDispatcher dispatcher;
    wizard::RecordingOpener desktop;
    wizard::ScriptedChooser chooser;
    wizard::FileSystemSpaceProbe realProbe;
    wizard::WorkerRegistry workers;
    wizard::PageServices services{app, messages, dispatcher, desktop, chooser, realProbe, workers, wizard::ProductPages{}};
    wizard::ui::WindowContext context{services, {}};

    WizardRun() { app.initialise(); }
    ~WizardRun() { finish(); }

    // The program's end: every worker is asked to stop and served until it has returned,
    // before the pages go.
    void finish() {
        dispatcher.release();
        workers.stopAll();
        dispatcher.qt().close();
        while (!workers.allFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Runs deleteLater() requests, as the event loop does when control returns to it.
    static void runDeferredDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// The fixture set, or a skip that names what is missing.
#define DH_REQUIRE_FIXTURES(var)                                                            \
    auto var##Loaded = ::dh::test::loadFixtures(::dh::test::fixturesDir());                  \
    ASSERT_TRUE(var##Loaded) << var##Loaded.error().what;                                    \
    if (var##Loaded->skipReason) GTEST_SKIP() << "fixture images: " << *var##Loaded->skipReason; \
    const ::dh::test::FixtureSet& var = *var##Loaded

// Serves events until pred holds or the time is up; the result of pred.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return QTest::qWaitFor(pred, timeoutMs);
}

inline QAbstractButton* button(wizard::ui::PageWindow& page, int id) {
    return page.widgetAs<QAbstractButton>(id);
}

// A real mouse click on a control, as the user makes it; false (and a failure) when the
// control is missing or disabled.
inline bool click(wizard::ui::PageWindow& page, int id) {
    QAbstractButton* b = button(page, id);
    if (!b) {
        ADD_FAILURE() << "no control " << id;
        return false;
    }
    if (!b->isEnabled()) {
        ADD_FAILURE() << "control " << id << " is disabled";
        return false;
    }
    // A check box or radio takes clicks on its box and text only, which a layout may leave
    // far left of its middle.
    const bool boxed = b->inherits("QCheckBox") || b->inherits("QRadioButton");
    const QPoint at = boxed ? QPoint(std::min(8, b->width() / 2), b->height() / 2) : b->rect().center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
    return true;
}

// Saves a picture of the widget as DH_SCREENSHOT_DIR/<name>.png; the path, or empty.
inline std::string screenshot(QWidget& w, const std::string& name) {
    QDir().mkpath(DH_SCREENSHOT_DIR);
    const QString path = QString::fromStdString(std::string{DH_SCREENSHOT_DIR} + "/" + name + ".png");
    w.repaint();
    QApplication::processEvents();
    return w.grab().save(path, "PNG") ? path.toStdString() : std::string{};
}

// A folder of its own below the system's temporary folder, removed with its content.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dh-uitest-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path{pattern} : std::filesystem::path{};
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace dh::test

#include "wizard/ui/advance_options.h"
#include "wizard/ui/drive_parsing_modes.h"
#include "wizard/ui/parce_mode_ntfs_dlg.h"
#include "wizard/ui/populate_drive_dlg.h"
#include "wizard/ui/vhd_input_dialog.h"
#include "wizard/ui/volume_scan_dlg.h"

namespace dh::test {

// Replaces an edit's text by typing, as the user does.
inline void typeInto(wizard::ui::PageWindow& page, int id, const QString& text) {
    auto* e = page.widgetAs<QLineEdit>(id);
    if (!e) {
        ADD_FAILURE() << "no edit " << id;
        return;
    }
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Picks an item of a drop-down list with the keyboard, as the user does; false when the list
// has no such item.
inline bool chooseItem(QComboBox* box, const QString& text) {
    const int target = box->findText(text);
    if (target < 0) return false;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    while (box->currentIndex() < target) QTest::keyClick(box, Qt::Key_Down);
    return box->currentText() == text;
}

// The first page of a run, shown, and the pages after it as Next opens them.
struct PageChainDriver {
    WizardRun& run;
    std::unique_ptr<wizard::ui::VhdInputDialog> first;

    explicit PageChainDriver(WizardRun& r) : run{r}, first{std::make_unique<wizard::ui::VhdInputDialog>(r.context)} {
        first->show();
    }
    ~PageChainDriver() {
        run.finish();
        first.reset();
    }

    template <typename Page>
    Page* find() const {
        return first->findChild<Page*>();
    }

    // Chooses the image on the first page (the fixed-disk kind when asked) and goes on.
    // A size typed into the first page's size field replaces what the image said (a fixed
    // disk whose name does not end in "vhd" shows none).
    wizard::ui::DriveParsingModes* toScanMode(const std::filesystem::path& image, bool fixed = false,
                                              const QString& typedSize = {}) {
        if (fixed && !click(*first, wizard::VhdInputDialog::kFixedDisk)) return nullptr;
        run.chooser.queueFile(image);
        if (!click(*first, wizard::VhdInputDialog::kBrowse)) return nullptr;
        if (!typedSize.isEmpty()) typeInto(*first, wizard::VhdInputDialog::kSize, typedSize);
        if (!click(*first, wizard::VhdInputDialog::kNext)) return nullptr;
        return find<wizard::ui::DriveParsingModes>();
    }

    // From the scan-mode page with its current choices to the volume list; waits for an
    // advanced scan to end.
    wizard::ui::PopulateDriveDlg* toVolumeList(wizard::ui::DriveParsingModes& modes) {
        if (!click(modes, wizard::DriveParsingModes::kNext)) return nullptr;
        auto* volumes = find<wizard::ui::PopulateDriveDlg>();
        if (volumes && !waitFor([&] { return !volumes->logic().scanRunning(); })) ADD_FAILURE() << "scan did not end";
        return volumes;
    }

    // From the advanced candidate page, once its search has ended, through Next to the results
    // page, once its advanced scan has ended; null (with the failure) when either does not end.
    wizard::ui::VolumeScanDlg* toAdvancedResults(wizard::ui::advanceOptions& candidates) {
        if (!waitFor([&] { return !candidates.logic().workerBusy(); })) {
            ADD_FAILURE() << "the search did not end";
            return nullptr;
        }
        QApplication::processEvents();
        if (!click(candidates, wizard::advanceOptions::kNext)) return nullptr;
        auto* results = find<wizard::ui::VolumeScanDlg>();
        if (!results) {
            ADD_FAILURE() << "Next opened no results page";
            return nullptr;
        }
        if (!waitFor([&] { return !results->logic().workerBusy(); })) {
            ADD_FAILURE() << "the scan did not end";
            return nullptr;
        }
        QApplication::processEvents();
        return results;
    }

    // The texts of a results page's first-level items.
    static std::vector<std::u16string> topLevelNames(wizard::ui::VolumeScanDlg& results) {
        auto& tree = results.logic().treeControl();
        std::vector<std::u16string> names;
        for (const auto item : tree.children(tree.rootItem())) names.push_back(tree.GetItemText(item));
        return names;
    }

    // Selects a row of the volume list with the mouse, as the user does.
    static void clickRow(wizard::ui::PopulateDriveDlg& volumes, int row) {
        QTableWidget* list = volumes.list();
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
};

}  // namespace dh::test
