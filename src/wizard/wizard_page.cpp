// WizardPage: the Help menu, the close confirmation and Back.
#include "wizard/wizard_page.h"

namespace dh::wizard {

// The services and the chain are kept as references, so both must outlive the page.
WizardPage::WizardPage(PageServices& services, PageChain& chain, std::span<const ControlSpec> controlRows)
    : controls{controlRows}, services_{services}, chain_{chain} {}

void WizardPage::OnHelpMenu(HelpMenuItem item) {
    switch (item) {
    case HelpMenuItem::Help: services_.desktop.open(services_.pages.helpPage); break;
    case HelpMenuItem::SoftwareHomepage: services_.desktop.open(services_.pages.homePage); break;
    case HelpMenuItem::About: chain_.showAboutBox(); break;
    case HelpMenuItem::None: break;
    }
}

// Any answer but Yes counts as a refusal. This method closes nothing itself: the caller must act
// on true.
bool WizardPage::confirmClose(platform::MessageIcon icon) {
    const auto answer = show(platform::titledMessage(std::string{kCloseQuestion}, icon,
                                                     platform::MessageButtons::YesNo));
    if (answer != platform::MessageAnswer::Yes) return false;
    services_.desktop.open(services_.pages.homePage);
    return true;
}

// The owner is shown first, so a page is visible before this one goes. destroyPage defers the
// deletion, so the calling handler can still return.
void WizardPage::goBack() {
    chain_.showOwnerPage();
    chain_.destroyPage();
}

}  // namespace dh::wizard
