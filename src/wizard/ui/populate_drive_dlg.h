// The volume-list page's window: the list of volumes, the overrides and the scans' progress.
#pragma once

#include <memory>

#include "wizard/populate_drive_dlg.h"
#include "wizard/ui/page_window.h"

// Joins the volume-list logic to a table widget. The window owns the logic and listens to its
// rows, so the table follows them by callbacks.
class QTableWidget;

namespace dh::wizard::ui {

class PopulateDriveDlg final : public PageWindow, public VolumeRowsListener {
    Q_OBJECT
public:
    PopulateDriveDlg(WindowContext& context, wizard::DriveParsingModes& owner, PopulateChoices choices,
                     QWidget* parent);
    ~PopulateDriveDlg() override;

    wizard::PopulateDriveDlg& logic() { return *logic_; }
    QTableWidget* list() const { return list_; }
    bool openPage(NextPage page) override;

    void rowsReset() override;
    void rowInsertedAtTop() override;
    void rowSelected(int row) override;

private:
    std::unique_ptr<wizard::PopulateDriveDlg> logic_;
    // Owned by the window through Qt's parent link, so it is not deleted here.
    QTableWidget* list_ = nullptr;
    // True while the code itself changes the table, which makes the selection handler ignore the
    // signals this causes.
    bool selecting_ = false;
};

}  // namespace dh::wizard::ui
