// The volume-list page's window.
#include "wizard/ui/populate_drive_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "wizard/ui/parce_mode_ntfs_dlg.h"
#include "wizard/ui/raw_recovery_dialog.h"

namespace dh::wizard::ui {

using L = wizard::PopulateDriveDlg;

PopulateDriveDlg::PopulateDriveDlg(WindowContext& context, wizard::DriveParsingModes& owner,
                                   PopulateChoices choices, QWidget* parent)
    : PageWindow{context, parent},
      logic_{std::make_unique<L>(context.services, *this, owner, std::move(choices))} {
    list_ = new QTableWidget(0, static_cast<int>(L::kColumns.size()), this);
    QStringList headers;
    for (const auto c : L::kColumns) headers << QString::fromLatin1(c.data(), static_cast<qsizetype>(c.size()));
    list_->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < list_->columnCount(); ++c) list_->setColumnWidth(c, L::kColumnWidth + 20);
    // The columns share the list's whole width, and a long name (a GPT partition's own
    // name) stays on its line.
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->setMinimumHeight(150);
    addWidget(L::kList, list_);
    bindControls(*logic_);
    logic_->setRowsListener(this);

    auto* content = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(widget(L::kFilterEntries));
    side->addWidget(widget(L::kAddCustomVolume));
    side->addStretch();
    top->addLayout(side);
    content->addLayout(top);

    content->addWidget(widget(L::kCustomSettings));
    auto* group = widgetAs<QGroupBox>(L::kOverrideGroup);
    auto* grid = new QGridLayout(group);
    grid->addWidget(widget(L::kSelectedLabel), 0, 0);
    grid->addWidget(widget(L::kSelected), 0, 1, 1, 2);
    grid->addWidget(widget(L::kStartLabel), 1, 0);
    grid->addWidget(widget(L::kStart), 1, 1);
    grid->addWidget(widget(L::kStartUpDown), 1, 2);
    grid->addWidget(widget(L::kEndLabel), 1, 3);
    grid->addWidget(widget(L::kEnd), 1, 4);
    grid->addWidget(widget(L::kEndUpDown), 1, 5);
    grid->addWidget(widget(L::kTreatAsLabel), 2, 0);
    grid->addWidget(widget(L::kTreatAs), 2, 1);
    grid->setColumnStretch(6, 1);
    content->addWidget(group);

    content->addLayout(rowStretchingFirst({L::kProgress, L::kStop}));
    content->addWidget(widget(L::kStatus));

    content->addLayout(buttonRow({L::kBack, L::kNext}));
    setPageContent(content);

    connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (selecting_) return;
        const auto rows = list_->selectionModel()->selectedRows();
        logic_->OnSelectRow(rows.isEmpty() ? -1 : rows.front().row());
    });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { logic_->OnRowClicked(row); });
    connect(widgetAs<UpDownButtons>(L::kStartUpDown), &UpDownButtons::stepped, this,
            [this](int d) { logic_->OnStartUpDown(d); });
    connect(widgetAs<UpDownButtons>(L::kEndUpDown), &UpDownButtons::stepped, this,
            [this](int d) { logic_->OnEndUpDown(d); });
    onClick(L::kCustomSettings, [this] { logic_->OnCustomSettings(); });
    onClick(L::kAddCustomVolume, [this] { logic_->OnAddCustomVolume(); });
    onClick(L::kFilterEntries, [this] { logic_->OnFilterEntries(); });
    onClick(L::kStop, [this] { logic_->OnStop(); });
    onClick(L::kBack, [this] { logic_->OnBack(); });
    onClick(L::kNext, [this] { logic_->OnNext(); });

    logic_->OnInitDialog();
}

PopulateDriveDlg::~PopulateDriveDlg() {
    // Comes first, since the recovery-mode page refers to this page's logic and must go before it.
    unbindControls();
    // The logic is still alive here, as members are destroyed after this body; from now on it has
    // no window to report rows to.
    logic_->setRowsListener(nullptr);
}

// Removing the rows also drops the selection, which would reach the logic as a choice of no row if
// selecting_ were not set.
void PopulateDriveDlg::rowsReset() {
    selecting_ = true;
    list_->setRowCount(0);
    selecting_ = false;
}

// Expects the logic to have put the new row at the front of its rows already, so the list must not
// be empty. Table row 0 then matches the front, and the older rows move down by one in both.
void PopulateDriveDlg::rowInsertedAtTop() {
    const VolumeRow& row = *logic_->rows().front();
    selecting_ = true;
    list_->insertRow(0);
    for (int c = 0; c < static_cast<int>(row.texts.size()); ++c)
        list_->setItem(0, c, new QTableWidgetItem(QString::fromStdString(row.texts[static_cast<std::size_t>(c)])));
    selecting_ = false;
}

// A negative row clears the selection. The flag keeps the logic from being told of a selection it
// has just made itself.
void PopulateDriveDlg::rowSelected(int row) {
    selecting_ = true;
    if (row < 0) list_->clearSelection();
    else list_->selectRow(row);
    selecting_ = false;
}

bool PopulateDriveDlg::openPage(NextPage page) {
    if (page == NextPage::Carving) return showNextPage(new RawRecoveryDialog(context_, *logic_, this));
    if (page != NextPage::RecoveryMode) return false;
    return showNextPage(new ParceModeNtfsDlg(context_, *logic_, this));
}

}  // namespace dh::wizard::ui
