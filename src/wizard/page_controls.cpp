// PageControls: the control states and their change notices.
#include "wizard/page_controls.h"

namespace dh::wizard {

PageControls::PageControls(std::span<const ControlSpec> controlRows) {
    for (const ControlSpec& s : controlRows) {
        ControlState st;
        st.kind = s.kind;
        st.text = std::string{s.text};
        st.tooltip = std::string{s.tooltip};
        st.picture = s.picture;
        // The first row with an id wins; a repeated id is neither stored nor listed a second time
        // in order_.
        if (states_.emplace(s.id, std::move(st)).second) order_.push_back(s.id);
    }
}

const ControlState& PageControls::state(int id) const {
    // An unknown id gets this shared default state, so readers need no test and the reference
    // stays valid. The setters use find instead and ignore such an id.
    static const ControlState kNone{};
    const auto it = states_.find(id);
    return it == states_.end() ? kNone : it->second;
}

ControlState* PageControls::find(int id) {
    const auto it = states_.find(id);
    return it == states_.end() ? nullptr : &it->second;
}

// Called after the new value is stored, so a listener that reads the state back sees it. Without a
// listener the change is just kept.
void PageControls::changed(int id) {
    if (listener_) listener_->controlChanged(id);
}

void PageControls::setText(int id, std::string text) {
    ControlState* s = find(id);
    // An equal text gives no notice, so callers may set the same text repeatedly without causing
    // redraws; enable, show, setChecked and setPosition follow the same rule.
    if (!s || s->text == text) return;
    s->text = std::move(text);
    changed(id);
}

void PageControls::enable(int id, bool on) {
    ControlState* s = find(id);
    if (!s || s->enabled == on) return;
    s->enabled = on;
    changed(id);
}

void PageControls::show(int id, bool on) {
    ControlState* s = find(id);
    if (!s || s->visible == on) return;
    s->visible = on;
    changed(id);
}

void PageControls::setChecked(int id, bool on) {
    ControlState* s = find(id);
    if (!s || s->checked == on) return;
    s->checked = on;
    changed(id);
}

// Gives notice even when the limits are unchanged, and does not move a position that lies outside
// them.
void PageControls::setRange(int id, std::int64_t low, std::int64_t high) {
    ControlState* s = find(id);
    if (!s) return;
    s->rangeLow = low;
    s->rangeHigh = high;
    changed(id);
}

void PageControls::setPosition(int id, std::int64_t position) {
    ControlState* s = find(id);
    if (!s || s->position == position) return;
    s->position = position;
    changed(id);
}

void PageControls::setItems(int id, std::vector<std::string> items) {
    ControlState* s = find(id);
    if (!s) return;
    s->items = std::move(items);
    // The old index would point into a different list, so the selection is dropped; a caller that
    // wants one must call selectItem after setItems.
    s->selectedItem = -1;
    changed(id);
}

void PageControls::selectItem(int id, int index) {
    ControlState* s = find(id);
    if (!s) return;
    // An index outside the list means no selection: with three items, 3 becomes -1. This is
    // settled before the comparison, so a bad index on an unselected list gives no notice.
    if (index < -1 || index >= static_cast<int>(s->items.size())) index = -1;
    if (s->selectedItem == index) return;
    s->selectedItem = index;
    changed(id);
}

std::string PageControls::selectedItemText(int id) const {
    const ControlState& s = state(id);
    if (s.selectedItem < 0 || s.selectedItem >= static_cast<int>(s.items.size())) return {};
    return s.items[static_cast<std::size_t>(s.selectedItem)];
}

// The user functions record what was done in the window itself, so they store the value without
// calling the listener; code that changes a control uses the setters above.
void PageControls::userSetText(int id, std::string text) {
    if (ControlState* s = find(id)) s->text = std::move(text);
}

void PageControls::userSetChecked(int id, bool on) {
    if (ControlState* s = find(id)) s->checked = on;
}

void PageControls::userSelectItem(int id, int index) {
    ControlState* s = find(id);
    if (!s) return;
    // Keeps the same bounds as selectItem, so selectedItemText finds either a valid index or -1.
    s->selectedItem = (index >= 0 && index < static_cast<int>(s->items.size())) ? index : -1;
}

}  // namespace dh::wizard
