// What every page shares, on the real pages: Enter and Esc do nothing, the close
// confirmation and its endings, the Help menu and the about box, the end of the program
// while a worker runs, the refused second instance, and a screenshot of every page.
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

#include "wizard/application.h"
#include "wizard/ui/about_box.h"
#include "wizard/ui/application.h"
#include "wizard/ui/volume_scan_dlg.h"
#include "wizard/ui/wizard_ui_support.h"

namespace dh::test {
namespace {

using platform::Message;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// Expected when the first page is closed. The tests compare a whole message with what the page
// showed, so a change of text, title, icon or buttons in the page must be made here too.
const Message kCloseInformation{"Do you want to Close Application ?", "Kelvorn Diskmend-x64 v22.0",
                                MessageIcon::Information, MessageButtons::YesNo};
// Expected when a later page is closed. Only the icon differs from the first page's message, so
// the icon is what tells the two apart in a failed comparison.
const Message kCloseQuestion{"Do you want to Close Application ?", "Kelvorn Diskmend-x64 v22.0",
                             MessageIcon::Question, MessageButtons::YesNo};

// Runs `inspect` on the next modal dialog once it is up (and the event loop spins in it).
void whenModalShows(std::function<void(QWidget*)> inspect) {
    // Opening a modal dialog blocks the caller until it closes, so the inspection has to be armed
    // first and then runs inside the dialog's own event loop. The timer polls until some modal
    // appears, whichever it is, so call this right before the code that opens one. It has no
    // parent because it outlives this function; it deletes itself once it has found a dialog.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect = std::move(inspect)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the inspection, which may spin the event loop itself: a timer still
            // running would then inspect the same dialog a second time. It is deleted later, not
            // here, because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            inspect(modal);
        }
    });
    timer->start();
}

// All pages of the chain, reached on the MBR fixture: first, scan mode, volume list, mode.
struct AllPages {
    // Declared before the chain, which is built from it: members are initialised in the order they
    // are declared.
    WizardRun run;
    PageChainDriver chain{run};
    // Not owned here. The tests rely on the order: 0 is the image choice, 1 the scan mode, 2 the
    // volume list, 3 the recovery mode.
    std::vector<wizard::ui::PageWindow*> pages;

    // Stops at the first page that cannot be reached and returns false with the page list still
    // empty, so assert the result before indexing it.
    bool open(const FixtureSet& fx) {
        auto* modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
        if (!modes) return false;
        auto* volumes = chain.toVolumeList(*modes);
        if (!volumes) return false;
        PageChainDriver::clickRow(*volumes, 1);
        if (!click(*volumes, wizard::PopulateDriveDlg::kNext)) return false;
        auto* recovery = chain.find<wizard::ui::ParceModeNtfsDlg>();
        if (!recovery) return false;
        pages = {chain.first.get(), modes, volumes, recovery};
        // Drops whatever was shown on the way, so that a test can compare the shown messages with
        // an exact list.
        run.messages.clear();
        return true;
    }
};

TEST(CommonPages, EnterAndEscDoNothingOnAnyPage) {
    DH_REQUIRE_FIXTURES(fx);
    AllPages all;
    ASSERT_TRUE(all.open(fx));
    for (wizard::ui::PageWindow* page : all.pages) {
        // Going forward hid the earlier pages, so each is shown again before it gets keys.
        page->show();
        // Counted before the keys: an Enter taken as a click on Next would open one more page, and
        // the count after them would differ.
        const int children = static_cast<int>(page->findChildren<wizard::ui::PageWindow*>().size());
        // Next has the focus where a dialog would take Enter as its click.
        QWidget* next = page->widget(page == all.pages[2] ? wizard::PopulateDriveDlg::kNext
                                     : page == all.pages[1] ? wizard::DriveParsingModes::kNext
                                                            : wizard::VhdInputDialog::kNext);
        ASSERT_NE(next, nullptr);
        next->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            // Each key goes to the focused button and to the page itself, since either could act
            // on it. Return is the main key and Enter the one on the keypad.
            QTest::keyClick(next, key);
            QTest::keyClick(page, key);
        }
        EXPECT_TRUE(page->isVisible()) << page->metaObject()->className();
        EXPECT_EQ(static_cast<int>(page->findChildren<wizard::ui::PageWindow*>().size()), children);
        EXPECT_TRUE(all.run.messages.shown().empty()) << page->metaObject()->className();
    }
}

TEST(CommonPages, ClosingTheFirstPageAsksAndYesEndsTheProgram) {
    WizardRun run;
    PageChainDriver chain{run};
    // The answer has to be queued before the close, because the question is asked and answered
    // inside that call.
    run.messages.queueAnswer(MessageAnswer::No);
    chain.first->close();
    EXPECT_EQ(run.messages.shown(), std::vector<Message>{kCloseInformation});
    EXPECT_TRUE(chain.first->isVisible());
    EXPECT_TRUE(run.desktop.opened().empty());
    // The end of the program is posted, not immediate. Without handling the events here, the next
    // check would hold even if No had ended the program.
    QApplication::processEvents();
    EXPECT_FALSE(chain.first->modalRunEnded());

    run.messages.queueAnswer(MessageAnswer::Yes);
    chain.first->close();
    // Yes also opens the homepage, the same address as the second item of the Help menu; after No
    // nothing had been opened.
    EXPECT_EQ(run.desktop.opened(), std::vector<std::string>{"https://www.example.com/diskmend"});
    EXPECT_FALSE(chain.first->modalRunEnded());  // posted, as a quit message is
    QApplication::processEvents();
    EXPECT_TRUE(chain.first->modalRunEnded());
}

TEST(CommonPages, ClosingALaterPageAsksWithAQuestionAndYesHidesItAndEndsTheProgram) {
    DH_REQUIRE_FIXTURES(fx);
    AllPages all;
    ASSERT_TRUE(all.open(fx));
    // Starts at 1 because the first page asks with the other icon. Each page is answered with No
    // and so stays usable; Yes comes once, on the last page, because it ends the program.
    for (std::size_t i = 1; i < all.pages.size(); ++i) {
        wizard::ui::PageWindow* page = all.pages[i];
        page->show();
        // Cleared for each page, so the list compared below holds this page's question alone.
        all.run.messages.clear();
        all.run.messages.queueAnswer(MessageAnswer::No);
        page->close();
        EXPECT_EQ(all.run.messages.shown(), std::vector<Message>{kCloseQuestion});
        EXPECT_TRUE(page->isVisible());
    }
    wizard::ui::PageWindow* last = all.pages.back();
    all.run.messages.queueAnswer(MessageAnswer::Yes);
    last->close();
    // The page hides at once, while the program ends only when the posted quit is handled. It is
    // the first page's modal run that ends, whichever page was closed.
    EXPECT_FALSE(last->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(all.chain.first->modalRunEnded());
    EXPECT_EQ(all.run.desktop.opened(), std::vector<std::string>{"https://www.example.com/diskmend"});
}

TEST(CommonPages, TheEndOfTheProgramStopsARunningScanBeforeItsPageGoes) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    // Holds the worker at its third trip to the page, so the close below surely meets a running
    // scan. Held any earlier, the scan could still clear the stop flag after it was set, and the
    // stop would be lost.
    run.dispatcher.holdAtCall(3);  // the scan is past clearing its stop flag
    auto* modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
    ASSERT_NE(modes, nullptr);
    click(*modes, wizard::DriveParsingModes::kAdvanceScan);
    click(*modes, wizard::DriveParsingModes::kNext);
    auto* volumes = chain.find<wizard::ui::PopulateDriveDlg>();
    ASSERT_NE(volumes, nullptr);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));

    run.messages.queueAnswer(MessageAnswer::Yes);
    volumes->close();
    QApplication::processEvents();
    ASSERT_TRUE(chain.first->modalRunEnded());
    // The program's end, as it follows the first page's run.
    run.workers.stopAll();
    // The order matters. The stop is set while the worker is held, so it wakes with the flag
    // already up and adds no row; released first, it could read on. Waiting for the workers comes
    // last, since a held worker cannot finish.
    run.dispatcher.release();
    wizard::ui::finishWorkers(run.workers, run.dispatcher.qt());
    EXPECT_TRUE(run.workers.allFinished());
    EXPECT_EQ(volumes->list()->rowCount(), 0);  // stopped at its first sector
    EXPECT_NE(chain.find<wizard::ui::PopulateDriveDlg>(), nullptr);  // the page outlived its scan
}

TEST(CommonPages, TheHelpMenuOpensThePagesAndTheAboutBox) {
    WizardRun run;
    PageChainDriver chain{run};
    QMenu* menu = chain.first->helpMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    // The actions are triggered by index below, so a wrong order has to end the test here.
    ASSERT_EQ(items, (QStringList{"Help", "Software Homepage", "About"}));

    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(run.desktop.opened(),
              (std::vector<std::string>{"https://www.example.com/diskmend/help", "https://www.example.com/diskmend"}));

    // Shows that the inspection ran. If no box opened, or another kind of dialog did, the checks
    // in the lambda would be passed over without a word, and this would stay false.
    bool inspected = false;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<wizard::ui::CKelvornAboutDlg*>(modal);
        ASSERT_NE(box, nullptr);
        inspected = true;
        EXPECT_EQ(box->windowTitle(), "Kelvorn Diskmend-x64 v22.0");
        EXPECT_EQ(box->titleLabel()->text(), "Kelvorn Diskmend-x64 v22.0");
        EXPECT_EQ(box->noticeLabel()->text(), "Copyright (C) the diskharbor developers");
        EXPECT_EQ(box->textFont().family(), "Arial");
        EXPECT_EQ(box->textFont().pixelSize(), 15);
        EXPECT_EQ(box->textFont().weight(), QFont::DemiBold);
        EXPECT_EQ(box->link(wizard::ui::CKelvornAboutDlg::kCompanyLink)->toolTip(), "Company website");
        EXPECT_EQ(box->link(wizard::ui::CKelvornAboutDlg::kSupportLink)->toolTip(), "Support email address");
        EXPECT_EQ(box->link(wizard::ui::CKelvornAboutDlg::kSalesLink)->toolTip(), "Sales email address");
        // Emits the label's signal directly in place of a click on the link's text. The address is
        // checked after the box closes, as the last one opened.
        emit box->link(wizard::ui::CKelvornAboutDlg::kSupportLink)->linkActivated("mailto:support@example.com");
        // Esc and Enter leave the box open; OK closes it.
        QTest::keyClick(box, Qt::Key_Escape);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_TRUE(box->isVisible());
        screenshot(*box, "about-box");
        // Has to come last: the trigger of the About item returns only when the box has closed.
        QTest::mouseClick(box->findChild<QPushButton*>("control1"), Qt::LeftButton);
    });
    menu->actions()[2]->trigger();
    EXPECT_TRUE(inspected);
    EXPECT_EQ(run.desktop.opened().back(), "mailto:support@example.com");
    EXPECT_TRUE(run.messages.shown().empty());
}

TEST(CommonPages, ASecondInstanceIsRefusedWithoutAPage) {
    // The box is gone by the time the checks run, so its texts and icon are copied out while it is
    // up.
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Stays at -1 if no box was ever inspected, so the 0 expected below means that the pages were
    // counted and there were none.
    int pagesSeen = -1;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        pagesSeen = 0;
        // The top-level widgets include hidden ones, so a page that was created but not shown
        // would be counted as well.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<wizard::ui::PageWindow*>(w)) ++pagesSeen;
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(wizard::ui::runDiskharbor(platform::SingleInstanceLock::State::AlreadyRunning), 0);
    EXPECT_EQ(text, "Another instance of application is already running");
    EXPECT_EQ(title, "Kelvorn Diskmend-x64 v22.0");
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(pagesSeen, 0);
    EXPECT_EQ(QCoreApplication::applicationName(), "KelvornDiskmendx64V22.0");
}

// The wizard is one window: every page opens in the place and at the size of the page it
// replaces, and Back brings the page before to where the user left the later one.
TEST(CommonPages, EachPageTakesThePlaceAndSizeOfTheOneItReplaces) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    EXPECT_EQ(chain.first->size(), wizard::ui::PageWindow::kWizardSize);
    // Differs from the default size and place, so a page that opened with its own defaults would
    // not match.
    const QRect moved(37, 45, 940, 630);  // the user moved the window and made it larger
    chain.first->setGeometry(moved);
    auto* modes = chain.toScanMode(fx.pathOf("mbr.raw"), true, "64");
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->geometry(), moved);
    auto* volumes = chain.toVolumeList(*modes);
    ASSERT_NE(volumes, nullptr);
    EXPECT_EQ(volumes->geometry(), moved);
    PageChainDriver::clickRow(*volumes, 1);
    ASSERT_TRUE(click(*volumes, wizard::PopulateDriveDlg::kNext));
    auto* recovery = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->geometry(), moved);
    EXPECT_TRUE(recovery->isVisible());
    EXPECT_FALSE(volumes->isVisible());

    ASSERT_TRUE(click(*recovery, wizard::ParceModeNtfsDlg::kNext));
    auto* results = chain.find<wizard::ui::VolumeScanDlg>();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->geometry(), moved);
    ASSERT_TRUE(waitFor([&] { return !results->logic().workerBusy(); }));
    QApplication::processEvents();

    // A second rectangle, because the recovery page still has the first one from when it was left.
    // Back has to give it the place of the page being closed, 60, 70 at 900 by 600, not bring back
    // its own.
    const QRect later(60, 70, 900, 600);
    results->setGeometry(later);
    ASSERT_TRUE(click(*results, wizard::results::VolumeScanDlg::kBack));
    EXPECT_TRUE(recovery->isVisible());
    EXPECT_EQ(recovery->geometry(), later);
    ASSERT_TRUE(click(*recovery, wizard::ParceModeNtfsDlg::kBack));
    EXPECT_TRUE(volumes->isVisible());
    // The volume list was last seen at the first rectangle, so it can have the second only if each
    // Back hands the geometry on.
    EXPECT_EQ(volumes->geometry(), later);
}

// The radio buttons of a page are one Tab stop, its checked button, and the arrow keys move
// the check round the group, passing over buttons that cannot take it.
TEST(CommonPages, ARadioGroupIsOneTabStopAndArrowsMoveTheCheck) {
    DH_REQUIRE_FIXTURES(fx);
    AllPages all;
    ASSERT_TRUE(all.open(fx));
    // The ids stand in the order the arrow keys are expected to follow, because the next button is
    // worked out from the index. The volume list has no entry.
    const std::vector<std::pair<wizard::ui::PageWindow*, std::vector<int>>> groups{
        {all.pages[0], {wizard::VhdInputDialog::kDynamicDisk, wizard::VhdInputDialog::kFixedDisk}},
        {all.pages[1], {wizard::DriveParsingModes::kStandardScan, wizard::DriveParsingModes::kAdvanceScan}},
        {all.pages[3],
         {wizard::ParceModeNtfsDlg::kStandard, wizard::ParceModeNtfsDlg::kAdvanced, wizard::ParceModeNtfsDlg::kDeep}},
    };
    for (const auto& [page, ids] : groups) {
        const std::string name = page->metaObject()->className();
        // Focus belongs to the whole application and a page has it only while its window is
        // active. So the other pages are hidden and the test waits for activation before it sends
        // a key.
        for (wizard::ui::PageWindow* p : all.pages) p->hide();
        page->show();
        QApplication::setActiveWindow(page);
        ASSERT_TRUE(QTest::qWaitForWindowActive(page)) << name;
        std::vector<QAbstractButton*> radios;
        for (const int id : ids) radios.push_back(button(*page, id));
        // Looks the checked button up afresh at each call. With none checked it gives the end
        // iterator, hence the check before it is dereferenced.
        const auto checked = [&] {
            return std::find_if(radios.begin(), radios.end(), [](QAbstractButton* b) { return b->isChecked(); });
        };
        ASSERT_NE(checked(), radios.end()) << name;
        QAbstractButton* stop = *checked();

        // Tab from the checked button round the page: no other button of the group is met.
        stop->setFocus(Qt::TabFocusReason);
        std::set<QAbstractButton*> met;
        // Each Tab goes to whichever widget has the focus by then. The limit of 100 ends a walk
        // that never comes back to the checked button; the set then lacks it and the comparison
        // fails.
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* now = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            // Widgets outside the group are passed over, among them those that are no buttons, for
            // which the cast gives null.
            if (std::find(radios.begin(), radios.end(), now) == radios.end()) continue;
            met.insert(now);
            if (now == stop) break;
        }
        EXPECT_EQ(met, std::set<QAbstractButton*>{stop}) << name;

        // Down moves the check to the next button that can take it, round the group; Up back.
        const auto at = static_cast<std::size_t>(checked() - radios.begin());
        std::size_t next = at;
        // With three buttons, the first checked and the second disabled, this goes 1, then 2, and
        // stops at 2. If no other button is enabled it comes back to the start and ends there, and
        // the check is expected to stay where it is.
        do next = (next + 1) % radios.size();
        while (next != at && !radios[next]->isEnabled());
        QTest::keyClick(stop, Qt::Key_Down);
        EXPECT_TRUE(radios[next]->isChecked()) << name;
        EXPECT_EQ(QApplication::focusWidget(), radios[next]) << name;
        if (next != at) EXPECT_FALSE(stop->isChecked()) << name;
        QTest::keyClick(radios[next], Qt::Key_Up);
        EXPECT_TRUE(stop->isChecked()) << name;
    }
}

// Pictures of every page in a state worth looking at, for a reviewer.
TEST(CommonPages, ScreenshotsOfEveryPage) {
    DH_REQUIRE_FIXTURES(fx);
    WizardRun run;
    PageChainDriver chain{run};
    // An empty result means that no picture was made.
    EXPECT_FALSE(screenshot(*chain.first, "1-image-choice-empty").empty());
    auto* modes = chain.toScanMode(fx.pathOf("mbr.dynamic.vhd"));
    ASSERT_NE(modes, nullptr);
    // The page was hidden when the next one opened. It is shown for its picture and hidden again,
    // so that the scan-mode page goes on alone.
    chain.first->show();
    EXPECT_FALSE(screenshot(*chain.first, "1-image-choice-dynamic").empty());
    chain.first->hide();
    click(*modes, wizard::DriveParsingModes::kAdvanceScan);
    click(*modes, wizard::DriveParsingModes::kCustomSetting);
    click(*modes, wizard::DriveParsingModes::kSaveImageCheck);
    EXPECT_FALSE(screenshot(*modes, "2-scan-mode").empty());

    ScratchFolder out;
    // Keeps the save under way for as long as the picture needs. The folder is queued before the
    // click, because the save asks for it then.
    run.dispatcher.holdAtCall(6);
    run.chooser.queueFolder(out.path());
    click(*modes, wizard::DriveParsingModes::kSaveImage);
    ASSERT_TRUE(waitFor([&] { return run.dispatcher.isHolding(); }));
    EXPECT_FALSE(screenshot(*modes, "2-scan-mode-saving").empty());
    run.dispatcher.release();
    ASSERT_TRUE(waitFor([&] { return !modes->logic().isSaving(); }));
    // Undoes the advanced choice made for the pictures, so that the volume list comes from a
    // standard scan.
    click(*modes, wizard::DriveParsingModes::kStandardScan);

    auto* volumes = chain.toVolumeList(*modes);
    ASSERT_NE(volumes, nullptr);
    PageChainDriver::clickRow(*volumes, 1);
    click(*volumes, wizard::PopulateDriveDlg::kCustomSettings);
    EXPECT_FALSE(screenshot(*volumes, "3-volume-list-mbr").empty());
    click(*volumes, wizard::PopulateDriveDlg::kNext);
    auto* recovery = chain.find<wizard::ui::ParceModeNtfsDlg>();
    ASSERT_NE(recovery, nullptr);
    click(*recovery, wizard::ParceModeNtfsDlg::kAdvanced);
    EXPECT_FALSE(screenshot(*recovery, "4-recovery-mode-ntfs").empty());
}

}  // namespace
}  // namespace dh::test
