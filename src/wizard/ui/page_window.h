// PageWindow: the window every wizard page shares. It builds one widget per control of the
// page's logic, keeps each widget in step with the control's state, hands the user's input to
// the logic, and carries out the page chain: next pages as child windows of this one, Back,
// the about box, the close box, the end of the program. Enter and Esc never reach a page.
#pragma once

#include <initializer_list>

#include <QDialog>
#include <QPointer>
#include <QSize>

#include <functional>
#include <map>
#include <vector>

#include "wizard/page_controls.h"
#include "wizard/services.h"
#include "wizard/wizard_page.h"

class QAbstractButton;
class QHBoxLayout;
class QTimer;
class QMenu;

namespace dh::wizard::ui {

// What the windows of one run share: the logic's services and the way to end the program.
struct WindowContext {
    PageServices& services;
    // Ends the first page's modal run once control is back in the event loop.
    std::function<void()> endProgram;
};

// Swallows Enter and Esc key presses for every widget of one window.
class EnterEscFilter final : public QObject {
public:
    explicit EnterEscFilter(QWidget& window);
    ~EnterEscFilter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
};

class PageWindow : public QDialog, public PageChain, public ControlListener {
    Q_OBJECT
public:
    // Every page has the size of the largest (the results page), and a page opens where the
    // one it replaces stood: the wizard stays one window that does not jump between steps.
    static constexpr QSize kWizardSize{900, 600};

    PageWindow(WindowContext& context, QWidget* parent);
    ~PageWindow() override;

    // The widget of a control; null for an unknown id.
    QWidget* widget(int id) const;
    template <typename W>
    W* widgetAs(int id) const {
        return qobject_cast<W*>(widget(id));
    }
    // The Help button's menu.
    QMenu* helpMenu() const { return helpMenu_; }
    WindowContext& context() { return context_; }

    // PageChain
    void showOwnerPage() override;
    void hidePage() override;
    void destroyPage() override;
    void showAboutBox() override;
    void endProgram() override;

    // ControlListener
    void controlChanged(int id) override;

    void reject() override;

    // Radio buttons that follow each other in the page's controls form one group, as in a
    // dialog template: the group is one Tab stop (its checked button, else its first), and
    // the arrow keys move to the next or previous button and click it.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    // Shows `next`, the page after this one, in this page's place, and hides this page,
    // which stays alive as its parent until the chain comes back to it.
    bool showNextPage(QWidget* next) {
        next->setGeometry(geometry());
        next->show();
        hide();
        return true;
    }
    // Builds the widgets of the logic's controls; the page lays them out afterwards.
    void bindControls(WizardPage& logic);
    // Registers a widget the page made itself (the lists).
    void addWidget(int id, QWidget* w);
    // Runs handler after a click on a button, radio or check box (whose new check state the
    // logic has by then).
    void onClick(int id, std::function<void()> handler);
    // Hides the page and destroys it once `isBusy` answers false: a page whose worker may
    // still wait on this thread, or use what the page owns, goes only after it has ended.
    void destroyOnceIdle(std::function<bool()> isBusy);
    // The page class's destructor calls this first: the later pages go, then the logic stops
    // telling this window of changes, as it is about to go itself.
    void unbindControls();
    // The banner and the page's content, the standard frame of every page.
    void setPageContent(QLayout* content);
    // A row whose first widget (a progress bar, a path) takes the room, the others following it.
    QHBoxLayout* rowStretchingFirst(std::initializer_list<int> ids);
    // The page's buttons: Help on the left, `ids` on the right.
    QHBoxLayout* buttonRow(std::initializer_list<int> ids);

    void closeEvent(QCloseEvent* event) override;

    WindowContext& context_;

private:
    void apply(int id);
    void destroyFollowingPages();
    void groupRadios(const std::vector<int>& ids);
    void updateRadioTabStops(const std::vector<QAbstractButton*>& group);
    const std::vector<QAbstractButton*>* radioGroupOf(const QObject* button) const;

    WizardPage* logic_ = nullptr;
    std::map<int, QWidget*> widgets_;
    QPointer<QTimer> reaper_;
    std::vector<std::vector<QAbstractButton*>> radioGroups_;
    QMenu* helpMenu_ = nullptr;
    EnterEscFilter keys_;
};

// The two up-down buttons beside a number edit.
class UpDownButtons final : public QWidget {
    Q_OBJECT
public:
    explicit UpDownButtons(QWidget* parent = nullptr);
    QAbstractButton* upButton() const { return up_; }
    QAbstractButton* downButton() const { return down_; }

signals:
    void stepped(int delta);

private:
    QAbstractButton* up_;
    QAbstractButton* down_;
};

}  // namespace dh::wizard::ui
