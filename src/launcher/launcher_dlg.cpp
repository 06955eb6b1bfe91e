// The launcher's dialog: laid out in dialog units, radio buttons kept exclusive by their
// handlers, OK starting the build that prog.inf names for the checked one.
#include "launcher_dlg.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>

#include <algorithm>

#include "build_starter.h"
#include "prog_inf.h"

namespace harborlaunch {

namespace {

// Dialog units of an 8-point dialog font: a quarter of the average character width across
// (6 px), an eighth of its height down (13 px).
QRect dialogUnits(int x, int y, int width, int height) {
    const auto across = [](int du) { return du * 6 / 4; };
    const auto down = [](int du) { return du * 13 / 8; };
    return {across(x), down(y), across(width), down(height)};
}

}  // namespace

CLunderfaxDlg::CLunderfaxDlg(QString folder, BuildStarter& starter, QWidget* parent)
    : QDialog{parent}, folder_{std::move(folder)}, starter_{starter} {
    setWindowTitle(QStringLiteral("harborlaunch"));
    setFixedSize(dialogUnits(0, 0, 180, 102).size());

    auto* group = new QGroupBox(QStringLiteral("Select Windows OS Version:"), this);
    group->setGeometry(dialogUnits(7, 7, 166, 70));
    // Each button stands alone, as in a group of its own: the handlers keep one checked.
    m_radio32Bit = new QRadioButton(QStringLiteral("32-bit(For 32 bit OS)"), this);
    m_radio32Bit->setGeometry(dialogUnits(12, 28, 82, 10));
    m_radio32Bit->setAutoExclusive(false);
    m_radio64Bit = new QRadioButton(QStringLiteral("64-bit(For 64 bit OS)"), this);
    m_radio64Bit->setGeometry(dialogUnits(12, 57, 82, 10));
    m_radio64Bit->setAutoExclusive(false);
    // The dialog units fit the original font; a wider one keeps the texts whole, within the
    // group's frame.
    for (QRadioButton* radio : {m_radio32Bit, m_radio64Bit}) {
        QRect r = radio->geometry();
        r.setWidth(std::min(std::max(r.width(), radio->sizeHint().width()), dialogUnits(12, 0, 158, 0).width()));
        radio->setGeometry(r);
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(dialogUnits(42, 80, 50, 14));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setGeometry(dialogUnits(97, 80, 50, 14));

    connect(m_radio32Bit, &QRadioButton::clicked, this, &CLunderfaxDlg::OnBnClickedRadio32Bit);
    connect(m_radio64Bit, &QRadioButton::clicked, this, &CLunderfaxDlg::OnBnClickedRadio64Bit);
    connect(ok_, &QPushButton::clicked, this, &CLunderfaxDlg::OnBnClickedOk);
    connect(cancel_, &QPushButton::clicked, this, &CLunderfaxDlg::OnBnClickedCancel);

    // The 64-bit build is preselected.
    m_radio64Bit->setChecked(true);
    m_radio32Bit->setChecked(false);
}

void CLunderfaxDlg::OnBnClickedRadio32Bit() {
    m_radio32Bit->setChecked(true);
    m_radio64Bit->setChecked(false);
}

void CLunderfaxDlg::OnBnClickedRadio64Bit() {
    m_radio32Bit->setChecked(false);
    m_radio64Bit->setChecked(true);
}

void CLunderfaxDlg::OnBnClickedOk() {
    const ProgInfText file = readProgInf(folder_);
    if (file.status == ProgInfStatus::ReadFailed) {
        // The file is there but could not be read: say so and let the user try again.
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("prog.inf could not be read: %1").arg(file.error));
        return;
    }
    if (file.status == ProgInfStatus::Read) {
        if (const auto paths = splitProgInf(file.text)) {
            const QByteArray* chosen = m_radio32Bit->isChecked()   ? &paths->path32Bit
                                       : m_radio64Bit->isChecked() ? &paths->path64Bit
                                                                   : nullptr;
            if (chosen) {
                const QString path = buildPath(folder_, *chosen);
                // A path that names no file starts nothing, and nothing is said.
                if (QFileInfo(path).isFile()) starter_.open(path);
            }
        }
    }
    accept();
}

void CLunderfaxDlg::OnBnClickedCancel() { reject(); }

}  // namespace harborlaunch
