// PageWindow: widgets of the controls, their states, the chain of pages and the keys.
#include "wizard/ui/page_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/qt_progress_status.h"
#include "wizard/ui/about_box.h"
#include "wizard/ui/pictures.h"

namespace dh::wizard::ui {

namespace {
// Turns the states of a page's controls into Qt widgets and carries the user's input back to the
// page's logic. bindControls makes the widgets and then registers the window as listener; from
// then on controlChanged leads to apply, which copies one control's state into its widget. In the
// other direction, edits, choices and check states are stored in the logic's controls. The logic
// is borrowed from the derived page, whose destructor must call unbindControls while the logic is
// still alive.
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Installed on the application object, since a filter on the window itself would not see keys sent
// to its child widgets. The filter therefore sees the events of all windows and has to pick out
// its own.
EnterEscFilter::EnterEscFilter(QWidget& window) : window_{window} { qApp->installEventFilter(this); }
EnterEscFilter::~EnterEscFilter() {
    // qApp is null once the application object is gone, and then there is nothing to remove the
    // filter from.
    if (qApp) qApp->removeEventFilter(this);
}

bool EnterEscFilter::eventFilter(QObject* watched, QEvent* event) {
    // Both events matter: Qt sends ShortcutOverride ahead of the key press to ask whether the
    // focused widget wants the key for itself.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Later pages are children of this window but windows of their own, so window() differs for
    // their widgets and their keys pass here; each page has its own filter.
    if (!w || w->window() != &window_) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
    event->accept();
    // An accepted ShortcutOverride keeps the key from triggering a shortcut, so it comes back as a
    // KeyPress, and returning true for that one ends its delivery.
    return event->type() == QEvent::KeyPress;
}

UpDownButtons::UpDownButtons(QWidget* parent) : QWidget{parent} {
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setFixedSize(18, 12);
        // Without focus of their own, the buttons leave the keyboard focus in the edit while the
        // user clicks them.
        b->setFocusPolicy(Qt::NoFocus);
    }
    up_ = up;
    down_ = down;
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(up);
    l->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { emit stepped(+1); });
    connect(down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

PageWindow::PageWindow(WindowContext& context, QWidget* parent)
    : QDialog{parent}, context_{context}, keys_{*this} {
    setWindowTitle(qs(WizardPage::caption()));
    setWindowIcon(programIcon());
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kWizardSize);
}

// The logic belongs to the page class and is gone by now: it is not touched here.
PageWindow::~PageWindow() { destroyFollowingPages(); }

// Direct children are enough, as each later page deletes its own followers in the same way.
// findChildren returns a separate list, so deleting a child while going through it does no harm. A
// second call finds nothing left to delete.
void PageWindow::destroyFollowingPages() {
    // Later pages go before this page's logic, which they read through their owner chain.
    for (PageWindow* child : findChildren<PageWindow*>(Qt::FindDirectChildrenOnly)) delete child;
}

// The later pages go first, while the logic is still whole. With logic_ null afterwards, apply and
// the input callbacks do nothing during the rest of the destruction.
void PageWindow::unbindControls() {
    destroyFollowingPages();
    if (logic_) logic_->controls.setListener(nullptr);
    logic_ = nullptr;
}

QWidget* PageWindow::widget(int id) const {
    const auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

// The id must be one the logic knows, since apply looks up its state. Before bindControls has set
// logic_, apply returns at once and the widget is just recorded.
void PageWindow::addWidget(int id, QWidget* w) {
    widgets_[id] = w;
    w->setObjectName(QStringLiteral("control%1").arg(id));
    apply(id);
}

void PageWindow::bindControls(WizardPage& logic) {
    logic_ = &logic;
    PageControls& c = logic.controls;
    for (const int id : c.ids()) {
        const ControlState& s = c.state(id);
        QWidget* w = nullptr;
        switch (s.kind) {
        case ControlKind::Label:
        case ControlKind::Value: w = new QLabel(qs(s.text), this); break;
        case ControlKind::Edit:
        case ControlKind::DigitsEdit:
        case ControlKind::ReadOnlyEdit: {
            auto* e = new QLineEdit(qs(s.text), this);
            if (s.kind == ControlKind::DigitsEdit)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            if (s.kind == ControlKind::ReadOnlyEdit) e->setReadOnly(true);
            connect(e, &QLineEdit::textEdited, this,
                    [this, id](const QString& t) {
                        if (logic_) logic_->controls.userSetText(id, t.toStdString());
                    });
            w = e;
            break;
        }
        case ControlKind::Radio: {
            auto* r = new QRadioButton(qs(s.text), this);
            // The page decides which radio is checked.
            r->setAutoExclusive(false);
            w = r;
            break;
        }
        case ControlKind::CheckBox: w = new QCheckBox(qs(s.text), this); break;
        case ControlKind::Button:
        case ControlKind::ImageButton:
        case ControlKind::HelpButton: {
            auto* b = new QPushButton(buttonPicture(s.picture), qs(s.text), this);
            b->setAutoDefault(false);
            b->setDefault(false);
            if (!s.tooltip.empty()) b->setToolTip(qs(s.tooltip));
            if (s.kind == ControlKind::HelpButton) {
                helpMenu_ = new QMenu(b);
                const std::pair<const char*, HelpMenuItem> items[] = {
                    {"Help", HelpMenuItem::Help},
                    {"Software Homepage", HelpMenuItem::SoftwareHomepage},
                    {"About", HelpMenuItem::About},
                };
                for (const auto& [text, item] : items) {
                    QAction* a = helpMenu_->addAction(QString::fromLatin1(text));
                    connect(a, &QAction::triggered, this, [this, item = item] {
                        if (logic_) logic_->OnHelpMenu(item);
                    });
                }
                b->setMenu(helpMenu_);
            }
            w = b;
            break;
        }
        case ControlKind::GroupBox: w = new QGroupBox(qs(s.text), this); break;
        case ControlKind::ProgressBar: w = new QProgressBar(this); break;
        case ControlKind::DropDownList: {
            auto* box = new QComboBox(this);
            connect(box, &QComboBox::activated, this, [this, id](int index) {
                if (logic_) logic_->controls.userSelectItem(id, index);
            });
            w = box;
            break;
        }
        case ControlKind::UpDown: w = new UpDownButtons(this); break;
        case ControlKind::List: break;  // made by the page
        }
        if (w) addWidget(id, w);
    }
    groupRadios(c.ids());
    c.setListener(this);
}

void PageWindow::groupRadios(const std::vector<int>& ids) {
    radioGroups_.clear();
    std::vector<QAbstractButton*> run;
    const auto close = [&] {
        if (run.size() > 1) radioGroups_.push_back(run);
        run.clear();
    };
    for (const int id : ids) {
        auto* radio = widgetAs<QRadioButton>(id);
        if (!radio) {
            close();
            continue;
        }
        radio->installEventFilter(this);
        run.push_back(radio);
    }
    close();
    for (const auto& group : radioGroups_) updateRadioTabStops(group);
}

void PageWindow::updateRadioTabStops(const std::vector<QAbstractButton*>& group) {
    QAbstractButton* stop = group.front();
    for (QAbstractButton* b : group)
        if (b->isChecked()) {
            stop = b;
            break;
        }
    for (QAbstractButton* b : group) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

const std::vector<QAbstractButton*>* PageWindow::radioGroupOf(const QObject* button) const {
    for (const auto& group : radioGroups_)
        if (std::find(group.begin(), group.end(), button) != group.end()) return &group;
    return nullptr;
}

bool PageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
    const std::vector<QAbstractButton*>* group = step != 0 ? radioGroupOf(watched) : nullptr;
    if (!group) return QDialog::eventFilter(watched, event);
    // The next button that can take the click, round the group; disabled and hidden ones
    // are passed over.
    const auto n = static_cast<std::ptrdiff_t>(group->size());
    const std::ptrdiff_t from = std::find(group->begin(), group->end(), watched) - group->begin();
    for (std::ptrdiff_t k = 1; k < n; ++k) {
        QAbstractButton* to = (*group)[static_cast<std::size_t>(((from + step * k) % n + n) % n)];
        if (!to->isEnabled() || to->isHidden()) continue;
        to->setFocus(Qt::TabFocusReason);
        to->click();
        break;
    }
    return true;
}

// Does nothing for an id without a button widget. For a radio or check box the new state is stored
// first, so the handler already reads it from the controls. The handler may end this page:
// destroyPage deletes later, so the window is still there for the apply that follows.
void PageWindow::onClick(int id, std::function<void()> handler) {
    if (auto* b = widgetAs<QAbstractButton>(id)) {
        connect(b, &QAbstractButton::clicked, this, [this, id, b, handler = std::move(handler)] {
            if (!logic_) return;
            if (b->isCheckable()) logic_->controls.userSetChecked(id, b->isChecked());
            handler();
            // The logic may keep the box as it was (a radio clicked when already checked).
            apply(id);
        });
    }
}

void PageWindow::controlChanged(int id) { apply(id); }

void PageWindow::apply(int id) {
    QWidget* w = widget(id);
    if (!w || !logic_) return;
    const ControlState& s = logic_->controls.state(id);
    w->setEnabled(s.enabled);
    // A hidden page keeps its controls' visibility for when it is shown again.
    w->setVisible(s.visible);
    const QString text = qs(s.text);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() != text) label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text() != text) edit->setText(text);
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        const platform::ui::BarValues v = platform::ui::barValues(s.rangeLow, s.rangeHigh, s.position);
        bar->setRange(v.low, v.high);
        bar->setValue(v.position);
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (const auto& i : s.items) items << qs(i);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        if (shown != items) {
            box->clear();
            box->addItems(items);
        }
        if (box->currentIndex() != s.selectedItem) box->setCurrentIndex(s.selectedItem);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            button->setCheckable(true);
            if (button->isChecked() != s.checked) button->setChecked(s.checked);
            if (const auto* group = radioGroupOf(button)) updateRadioTabStops(*group);
        }
    }
}

// The banner touches the window's edges because the outer margins are 0 at the left, top and
// right; the 12-pixel side margins belong to the inner layout. The stretch of 1 gives the content
// the remaining height.
void PageWindow::setPageContent(QLayout* content) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(new Banner(172, this));
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(12, 6, 12, 0);
    inner->addLayout(content);
    outer->addLayout(inner, 1);
}

// The page before comes back in this page's place.
void PageWindow::showOwnerPage() {
    if (QWidget* owner = parentWidget()) {
        owner->setGeometry(geometry());
        owner->show();
    }
}

void PageWindow::hidePage() { hide(); }

// Deletion waits for the event loop, because the call can come from a click handler of this very
// window, which still has to return.
void PageWindow::destroyPage() {
    hide();
    deleteLater();
}

void PageWindow::destroyOnceIdle(std::function<bool()> isBusy) {
    hide();
    if (!isBusy()) {
        deleteLater();
        return;
    }
    if (reaper_) return;
    reaper_ = new QTimer(this);
    connect(reaper_, &QTimer::timeout, this, [this, isBusy = std::move(isBusy)] {
        if (isBusy()) return;
        reaper_->stop();
        deleteLater();
    });
    reaper_->start(20);
}

void PageWindow::showAboutBox() {
    CKelvornAboutDlg box(context_.services, this);
    box.exec();
}

// The callback is empty when no first page is there to end, so it is tested before the call.
void PageWindow::endProgram() {
    if (context_.endProgram) context_.endProgram();
}

// The event is refused, so the window stays open unless the logic decides otherwise in OnClose.
void PageWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (logic_) logic_->OnClose();
}

// QDialog::reject is not called, as it would hide the page without asking the logic.
void PageWindow::reject() {
    if (logic_) logic_->OnClose();
}

QHBoxLayout* PageWindow::rowStretchingFirst(std::initializer_list<int> ids) {
    auto* row = new QHBoxLayout;
    bool first = true;
    for (const int id : ids) {
        row->addWidget(widget(id), first ? 1 : 0);
        first = false;
    }
    return row;
}

QHBoxLayout* PageWindow::buttonRow(std::initializer_list<int> ids) {
    auto* row = new QHBoxLayout;
    row->addWidget(widget(WizardPage::kHelp));
    row->addStretch();
    for (const int id : ids) row->addWidget(widget(id));
    return row;
}

}  // namespace dh::wizard::ui
