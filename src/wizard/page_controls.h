// PageControls: what a wizard page shows, control by control (text, enabled, visible,
// checked, progress, drop-down items), as the page's logic sets it. The Qt page draws these
// states and hands the user's input back; tests read them without a window.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seams.h"

namespace dh::wizard {

enum class ControlKind {
    Label,         // fixed text
    Value,         // text the page sets
    Edit,          // editable text
    DigitsEdit,    // editable, digits only
    ReadOnlyEdit,  // text the page sets, selectable
    Radio,
    CheckBox,
    Button,       // a push button with its text
    ImageButton,  // a picture button with a tooltip
    HelpButton,   // "Help" with its drop-down menu
    GroupBox,
    ProgressBar,
    List,
    DropDownList,
    UpDown,
};

// One control of a page's dialog: its number, kind and initial text, and for image buttons
// the tooltip and picture.
struct ControlSpec {
    int id;
    ControlKind kind;
    std::string_view text;
    std::string_view tooltip = {};
    int picture = 0;
};

struct ControlState {
    ControlKind kind = ControlKind::Label;
    std::string text;
    std::string tooltip;
    int picture = 0;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    std::int64_t rangeLow = 0;  // progress bars
    std::int64_t rangeHigh = 100;
    std::int64_t position = 0;
    std::vector<std::string> items;  // drop-down lists, in the order shown
    int selectedItem = -1;           // -1: none
};

// Told after every change the page makes (not after the user's own input).
class ControlListener {
public:
    virtual ~ControlListener() = default;
    virtual void controlChanged(int id) = 0;
};

// Belongs to the user-interface thread; workers change it through the dispatcher.
class PageControls {
public:
    explicit PageControls(std::span<const ControlSpec> controlRows);

    void setListener(ControlListener* listener) { listener_ = listener; }
    const std::vector<int>& ids() const { return order_; }
    bool has(int id) const { return states_.contains(id); }
    // Unknown ids answer a default, empty state.
    const ControlState& state(int id) const;

    const std::string& text(int id) const { return state(id).text; }
    bool isEnabled(int id) const { return state(id).enabled; }
    bool isVisible(int id) const { return state(id).visible; }
    bool isChecked(int id) const { return state(id).checked; }

    void setText(int id, std::string text);
    void enable(int id, bool on = true);
    void disable(int id) { enable(id, false); }
    void show(int id, bool on = true);
    void hide(int id) { show(id, false); }
    void setChecked(int id, bool on);
    void setRange(int id, std::int64_t low, std::int64_t high);
    void setPosition(int id, std::int64_t position);
    void setItems(int id, std::vector<std::string> items);
    void selectItem(int id, int index);
    int selectedItem(int id) const { return state(id).selectedItem; }
    // The selected item's text; empty when none is selected.
    std::string selectedItemText(int id) const;

    // The user's own input, which the window already shows: stored without telling back.
    void userSetText(int id, std::string text);
    void userSetChecked(int id, bool on);
    void userSelectItem(int id, int index);

private:
    ControlState* find(int id);
    void changed(int id);

    std::map<int, ControlState> states_;
    std::vector<int> order_;
    ControlListener* listener_ = nullptr;
};

// The page's status line as a status seam.
class ControlStatus final : public platform::StatusSink {
public:
    ControlStatus(PageControls& controls, int id) : controls_{controls}, id_{id} {}
    void setStatus(const std::string& text) override { controls_.setText(id_, text); }

private:
    PageControls& controls_;
    int id_;
};

// The page's progress bar as a progress seam.
class ControlProgress final : public platform::ProgressSink {
public:
    ControlProgress(PageControls& controls, int id) : controls_{controls}, id_{id} {}
    void setRange(std::int64_t low, std::int64_t high) override { controls_.setRange(id_, low, high); }
    void setPosition(std::int64_t position) override { controls_.setPosition(id_, position); }

private:
    PageControls& controls_;
    int id_;
};

}  // namespace dh::wizard
