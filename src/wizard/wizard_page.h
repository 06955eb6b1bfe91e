// WizardPage: what every page of the wizard shares: its controls, the seams it was given, its
// owner page, the Help menu, the close confirmation and the way back. A page's window
// implements PageChain and carries out what the logic decides.
#pragma once

#include <span>
#include <string>

#include "platform/messages.h"
#include "wizard/page_controls.h"
#include "wizard/services.h"

namespace dh::wizard {

// The pages a page can lead to.
enum class NextPage { ScanMode, VolumeList, RecoveryMode, Carving, AdvancedCandidates, Results };

// The items of the Help button's menu; None when the menu was dismissed.
enum class HelpMenuItem { None, Help, SoftwareHomepage, About };

// What the page's window does for its logic.
class PageChain {
public:
    virtual ~PageChain() = default;
    // Creates the next page as a child of this one, shows it and hides this one. False when
    // the page could not be created (or does not exist yet); this page then stays.
    virtual bool openPage(NextPage page) = 0;
    // Shows the page this one was opened from.
    virtual void showOwnerPage() = 0;
    // Hides this page (a dialog that ends).
    virtual void hidePage() = 0;
    // Destroys this page and what it owns, once control is back in the event loop.
    virtual void destroyPage() = 0;
    // Runs the about box modally.
    virtual void showAboutBox() = 0;
    // Ends the first page's modal run, and with it the program; the call returns first.
    virtual void endProgram() = 0;
};

// Records what a page asked of its window; openPage answers `canOpen`. For tests.
class RecordingChain final : public PageChain {
public:
    bool openPage(NextPage page) override {
        opened.push_back(page);
        return canOpen;
    }
    void showOwnerPage() override { ++ownerShown; }
    void hidePage() override { ++hidden; }
    void destroyPage() override { ++destroyed; }
    void showAboutBox() override { ++aboutShown; }
    void endProgram() override { ++programEnded; }

    bool canOpen = true;
    std::vector<NextPage> opened;
    int ownerShown = 0, hidden = 0, destroyed = 0, aboutShown = 0, programEnded = 0;
};

class WizardPage {
public:
    // The Help button of every page.
    static constexpr int kHelp = 1326;
    static constexpr std::string_view kCloseQuestion = "Do you want to Close Application ?";

    WizardPage(PageServices& services, PageChain& chain, std::span<const ControlSpec> controlRows);
    virtual ~WizardPage() = default;
    WizardPage(const WizardPage&) = delete;
    WizardPage& operator=(const WizardPage&) = delete;

    PageControls controls;

    // The window's caption.
    static std::string caption() { return std::string{platform::kApplicationTitle}; }

    void OnHelpMenu(HelpMenuItem item);
    // The close box or any other cancel command.
    virtual void OnClose() = 0;

    PageServices& services() { return services_; }

protected:
    // Asks the close question with the given icon; on Yes opens the product's web page and
    // answers true.
    bool confirmClose(platform::MessageIcon icon);
    // Back shared by the pages: show the owner, then destroy this page.
    void goBack();
    // Shows a box; from a worker thread, call it inside onInterface.
    platform::MessageAnswer show(const platform::Message& message) { return services_.messages.show(message); }
    void showTitled(std::string text) { show(platform::titledMessage(std::move(text))); }
    void showUncaptioned(std::string text) { show(platform::Message{std::move(text), {}}); }
    // Runs a page change from a worker on the interface thread (at once when already there).
    void onInterface(const std::function<void()>& call) { services_.dispatcher.runAndWait(call); }

    PageServices& services_;
    PageChain& chain_;
};

}  // namespace dh::wizard
