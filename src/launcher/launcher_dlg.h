// The launcher's one dialog: the choice of build, OK and Cancel.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QRadioButton;

namespace harborlaunch {

class BuildStarter;

class CLunderfaxDlg : public QDialog {
    Q_OBJECT
public:
    // folder: where prog.inf and the builds it names lie (the launcher's own folder).
    CLunderfaxDlg(QString folder, BuildStarter& starter, QWidget* parent = nullptr);

    QRadioButton& radio32Bit() { return *m_radio32Bit; }
    QRadioButton& radio64Bit() { return *m_radio64Bit; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& cancelButton() { return *cancel_; }

    void OnBnClickedRadio32Bit();
    void OnBnClickedRadio64Bit();
    void OnBnClickedOk();
    void OnBnClickedCancel();

private:
    QString folder_;
    BuildStarter& starter_;
    QRadioButton* m_radio32Bit = nullptr;
    QRadioButton* m_radio64Bit = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace harborlaunch
