// The wizard's real pages under random presses: each case leads the chain to a running job
// (a volume search, a file-system scan, a name search, a save, an image copy, a carve), then
// presses Stop, Back, Pause, Resume, Next and Exit at random points, and ends with Exit. What
// must hold whatever the order: every worker ends within a bound after Exit, the pages go
// after their workers, and nothing races (the thread sanitizer build runs this too, with many
// seeds: tests/chaos/run-chaos.sh).
//
// DH_CHAOS_SEED sets the first seed (default 1), DH_CHAOS_ROUNDS how many seeds each case
// runs (default 2). Every failure names its seed, so a run is repeated exactly by its seed.
#include <QComboBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string_view>

#include "controls/ui/xhtml_tree_view.h"
#include "filesystems/exfat/exfat_fixture.h"
#include "support/volume_fixture.h"
#include "wizard/ui/advance_options.h"
#include "wizard/ui/application.h"
#include "wizard/ui/raw_recovery_dialog.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

namespace fs = std::filesystem;
using Modes = wizard::DriveParsingModes;
using Volumes = wizard::PopulateDriveDlg;
using Recovery = wizard::ParceModeNtfsDlg;
using Candidates = wizard::advanceOptions;
using Results = wizard::results::VolumeScanDlg;
using Carving = wizard::RawRecoveryDialog;

// How long the program may take from Exit to its end: far above what a stopped worker needs
// on a loaded machine under the thread sanitizer, far below a hang.
constexpr int kExitBoundMs = 15000;

enum class Job { VolumeList, DeepVolumeList, ImageCopy, Scan, Search, Save, Carve };
enum class Mode { None, Standard, Advanced, Deep };

// The disks of the committed single-volume fixtures, made once in the build tree.
enum class Disk { FixtureSet, ExFatVolume, HfsPlusVolume };

struct ChaosCase {
    const char* name;
    Disk disk;
    const char* image;   // in the fixture set or the committed volume's name; read as a fixed disk
    bool gpt;            // the scan-mode page's GPT box
    const char* fs;      // the volume list's file-system text of the row to take
    Job job;
    Mode mode;
};

// The committed HFS+ volumes, unpacked where their own tests unpack them.
const volumes::FixtureVolumes& hfsPlusVolumes() {
    static const volumes::FixtureVolumes set{
        fs::path{__FILE__}.parent_path().parent_path() / "fixtures" / "hfsplus", "hfsplus-fixtures",
        "tests/fixtures/hfsplus/make-hfsplus-images.sh"};
    return set;
}

void PrintTo(const ChaosCase& c, std::ostream* os) { *os << c.name; }

const ChaosCase kCases[] = {
    {"VolumeList", Disk::FixtureSet, "mbr.raw", false, nullptr, Job::VolumeList, Mode::None},
    {"DeepVolumeList", Disk::FixtureSet, "mbr.raw", false, nullptr, Job::DeepVolumeList, Mode::None},
    {"ImageCopy", Disk::FixtureSet, "mbr.dynamic.vhd", false, nullptr, Job::ImageCopy, Mode::None},
    {"NtfsStandard", Disk::FixtureSet, "mbr.raw", false, "NTFS", Job::Scan, Mode::Standard},
    {"NtfsAdvanced", Disk::FixtureSet, "mbr.raw", false, "NTFS", Job::Scan, Mode::Advanced},
    {"NtfsDeep", Disk::FixtureSet, "mbr.raw", false, "NTFS", Job::Scan, Mode::Deep},
    {"Fat16Standard", Disk::FixtureSet, "mbr.raw", false, "FAT16", Job::Scan, Mode::Standard},
    {"Fat32Advanced", Disk::FixtureSet, "mbr.raw", false, "FAT32", Job::Scan, Mode::Advanced},
    {"ExtStandard", Disk::FixtureSet, "mbr.raw", false, "extX", Job::Scan, Mode::Standard},
    {"ExFatStandard", Disk::ExFatVolume, "exfat-4k", false, "FAT64", Job::Scan, Mode::Standard},
    {"ExFatSave", Disk::ExFatVolume, "exfat-512", false, "FAT64", Job::Save, Mode::Standard},
    {"HfsPlusStandard", Disk::HfsPlusVolume, "hfsplus-tree", true, "HFS+", Job::Scan, Mode::Standard},
    {"HfsPlusDeep", Disk::HfsPlusVolume, "hfsplus-tree", true, "HFS+", Job::Scan, Mode::Deep},
    {"HfsPlusSearch", Disk::HfsPlusVolume, "hfsplus-tree", true, "HFS+", Job::Search, Mode::Standard},
    {"NtfsSearch", Disk::FixtureSet, "mbr.raw", false, "NTFS", Job::Search, Mode::Standard},
    {"Fat32Save", Disk::FixtureSet, "mbr.raw", false, "FAT32", Job::Save, Mode::Standard},
    {"Carve", Disk::FixtureSet, "mbr.raw", false, "FAT16", Job::Carve, Mode::None},
};

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The buttons a user may press at random on each page; Exit is the close box (or the results
// page's Exit button), answered Yes.
struct PagePresses {
    const char* className;
    std::vector<int> buttons;
};
const PagePresses kPresses[] = {
    {"dh::wizard::ui::VhdInputDialog", {wizard::VhdInputDialog::kNext}},
    {"dh::wizard::ui::DriveParsingModes", {Modes::kStop, Modes::kBack, Modes::kNext}},
    {"dh::wizard::ui::PopulateDriveDlg", {Volumes::kStop, Volumes::kBack, Volumes::kNext}},
    {"dh::wizard::ui::ParceModeNtfsDlg", {Recovery::kBack, Recovery::kNext}},
    {"dh::wizard::ui::advanceOptions",
     {Candidates::kPause, Candidates::kResume, Candidates::kStop, Candidates::kBack, Candidates::kNext}},
    {"dh::wizard::ui::VolumeScanDlg", {Results::kPause, Results::kResume, Results::kStop, Results::kBack}},
    {"dh::wizard::ui::RawRecoveryDialog", {Carving::kPause, Carving::kResume, Carving::kStop, Carving::kBack}},
};

class WizardChaos : public ::testing::TestWithParam<ChaosCase> {
protected:
    // The page the user sees: the visible one of the chain.
    static wizard::ui::PageWindow* visiblePage(PageChainDriver& chain) {
        if (chain.first->isVisible()) return chain.first.get();
        for (auto* p : chain.first->findChildren<wizard::ui::PageWindow*>())
            if (p->isVisible()) return p;
        return nullptr;
    }

    // Presses a control as the user does, when it can take the press; false otherwise.
    static bool press(wizard::ui::PageWindow& page, int id) {
        QAbstractButton* b = button(page, id);
        if (!b || !b->isEnabled() || !b->isVisible()) return false;
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        return true;
    }

    // The row of the volume list whose file-system column says fs.
    static int rowOf(wizard::ui::PopulateDriveDlg& volumes, const char* fs) {
        QTableWidget* list = volumes.list();
        for (int r = 0; r < list->rowCount(); ++r)
            for (int c = 0; c < list->columnCount(); ++c)
                if (list->item(r, c) && list->item(r, c)->text() == QString::fromLatin1(fs)) return r;
        return -1;
    }

    // Leads the chain to the case's job and starts it; false (with a failure) when a page
    // on the way is missing.
    // Just before the press that starts the job, the dispatcher is set to hold the worker at
    // its holdAt-th call to the interface thread: the random presses that follow then meet the
    // job at that point of its run, whatever the machine's speed.
    bool startJob(const ChaosCase& c, PageChainDriver& chain, WizardRun& run, const fs::path& image,
                  const fs::path& out, int holdAt) {
        const auto arm = [&] {
            run.dispatcher.holdAtCall(holdAt);
            return true;
        };
        auto* modes = chain.toScanMode(image, true, QString::number(fs::file_size(image) >> 20));
        if (!modes) return false;
        if (c.gpt && !click(*modes, Modes::kGptFormat)) return false;
        if (c.job == Job::ImageCopy) {
            click(*modes, Modes::kSaveImageCheck);
            run.chooser.queueFolder(out);
            return arm() && click(*modes, Modes::kSaveImage);
        }
        if (c.job == Job::DeepVolumeList) {
            click(*modes, Modes::kAdvanceScan);
            return arm() && click(*modes, Modes::kNext);
        }
        if (c.job == Job::VolumeList) return arm() && click(*modes, Modes::kNext);
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return false;
        const int row = rowOf(*volumes, c.fs);
        if (row < 0) {
            ADD_FAILURE() << "no volume of " << c.fs;
            return false;
        }
        PageChainDriver::clickRow(*volumes, row);
        if (c.job == Job::Carve) {
            click(*volumes, Volumes::kCustomSettings);
            if (!chooseItem(volumes->widgetAs<QComboBox>(Volumes::kTreatAs), "RAW")) return false;
            click(*volumes, Volumes::kNext);
            auto* carving = chain.find<wizard::ui::RawRecoveryDialog>();
            return carving && arm() && click(*carving, Carving::kParse);
        }
        click(*volumes, Volumes::kNext);
        auto* recovery = chain.find<wizard::ui::ParceModeNtfsDlg>();
        if (!recovery) return false;
        const int radio = c.mode == Mode::Deep ? Recovery::kDeep : c.mode == Mode::Advanced ? Recovery::kAdvanced
                                                                                           : Recovery::kStandard;
        if (!click(*recovery, radio)) return false;
        if (c.job == Job::Scan) arm();
        if (!click(*recovery, Recovery::kNext)) return false;
        if (c.job == Job::Scan) return true;
        auto* results = chain.find<wizard::ui::VolumeScanDlg>();
        if (!results) return false;
        if (!waitFor([&] { return !results->logic().workerBusy(); })) {
            ADD_FAILURE() << "the scan did not end";
            return false;
        }
        QApplication::processEvents();
        if (c.job == Job::Search) {
            typeInto(*results, Results::kPattern, "*");
            return arm() && click(*results, Results::kSearch);
        }
        // Save: the whole root, chosen with the mouse.
        auto& tree = results->logic().treeControl();
        auto* view = results->treeView();
        view->scrollTo(view->itemModel().indexOf(tree.rootItem()));
        QApplication::processEvents();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->partsOf(tree.rootItem()).label.center());
        run.chooser.queueFolder(out);
        return arm() && click(*results, Results::kSave);
    }

    // One run of a case with one seed: the job held at a random call, up to five random steps
    // (a press, or letting the held worker go on) at random delays, Exit, and the program's
    // end.
    void runOnce(const ChaosCase& c, const fs::path& image, unsigned seed) {
        std::ostringstream trail;
        trail << c.name << " seed " << seed << ":";
        SCOPED_TRACE(trail.str());
        std::mt19937 rng{seed};
        ScratchFolder scratch;
        WizardRun run;
        // Folders for any save or copy a press may start again.
        for (int i = 0; i < 8; ++i) run.chooser.queueFolder(scratch.path());
        {
            PageChainDriver chain{run};
            const int holdAt = 1 + static_cast<int>(rng() % 16);
            trail << " hold at " << holdAt;
            ASSERT_TRUE(startJob(c, chain, run, image, scratch.path(), holdAt));
            const int presses = static_cast<int>(rng() % 6);
            bool exited = false;
            for (int i = 0; i < presses && !exited; ++i) {
                QTest::qWait(static_cast<int>(rng() % 40));
                wizard::ui::PageWindow* page = visiblePage(chain);
                if (!page) break;
                std::vector<int> choices;
                for (const auto& p : kPresses)
                    if (std::string_view{page->metaObject()->className()} == p.className) choices = p.buttons;
                if (choices.empty()) ADD_FAILURE() << "no presses for " << page->metaObject()->className();
                const std::size_t pick = rng() % (choices.size() + 2);
                if (pick == choices.size() + 1) {
                    trail << " release";
                    run.dispatcher.release();
                } else if (pick == choices.size()) {
                    trail << " exit";
                    page->close();
                    exited = true;
                } else {
                    trail << " " << choices[pick] << (press(*page, choices[pick]) ? "" : "(off)");
                }
            }
            QTest::qWait(static_cast<int>(rng() % 40));
            if (!exited) {
                wizard::ui::PageWindow* page = visiblePage(chain);
                // Every page but the first goes on the close box; the first ends the run too.
                if (page) page->close();
                trail << " exit";
            }
            QApplication::processEvents();
            EXPECT_TRUE(chain.first->modalRunEnded()) << trail.str();

            // The program's end as the application runs it: stop every worker, let each
            // finish while the interface thread serves events, within the bound.
            const auto t0 = std::chrono::steady_clock::now();
            run.dispatcher.release();
            run.workers.stopAll();
            run.dispatcher.qt().close();
            const bool ended = waitFor([&] { return run.workers.allFinished(); }, kExitBoundMs);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            ASSERT_TRUE(ended) << trail.str() << ": a worker still runs " << ms.count() << " ms after Exit";
            if (::testing::Test::HasFailure()) std::cout << trail.str() << "\n";
        }
        WizardRun::runDeferredDeletes();
    }
};

TEST_P(WizardChaos, EveryPressSequenceEndsWithTheProgramAfterExit) {
    const ChaosCase& c = GetParam();
    fs::path image;
    std::string why;
    if (c.disk == Disk::FixtureSet) {
        DH_REQUIRE_FIXTURES(fx);
        image = fx.pathOf(c.image);
    } else {
        const auto disk = c.disk == Disk::ExFatVolume
                              ? volumes::mbrDisk(exfat::exfatVolumes(), c.image, 0x07, why)
                              : volumes::gptDisk(hfsPlusVolumes(), c.image, "AF00", 8, why);
        if (!disk) GTEST_SKIP() << why;
        image = *disk;
    }
    const unsigned first = static_cast<unsigned>(envInt("DH_CHAOS_SEED", 1));
    const int rounds = std::max(1, envInt("DH_CHAOS_ROUNDS", 2));
    std::cout << "chaos " << c.name << ": seeds " << first << ".." << first + static_cast<unsigned>(rounds) - 1 << "\n";
    for (int r = 0; r < rounds && !HasFatalFailure(); ++r) {
        // Each case gets its own stream of seeds, so one case's run does not shift another's.
        const unsigned seed = first + static_cast<unsigned>(r);
        runOnce(c, image, seed * 7919u + static_cast<unsigned>(std::hash<std::string_view>{}(c.name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, WizardChaos, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChaosCase>& i) { return std::string{i.param.name}; });

}  // namespace
}  // namespace dh::test
