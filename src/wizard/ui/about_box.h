// CKelvornAboutDlg: the about box, run modally from a page's Help menu. Its links open with
// the desktop; it can be dragged by any point; Enter and Esc do nothing in it.
#pragma once

#include <QDialog>
#include <QFont>

#include "wizard/services.h"

class QLabel;

namespace dh::wizard::ui {

class EnterEscFilter;

class CKelvornAboutDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCompanyLink = 1229;
    static constexpr int kSupportLink = 1003;
    static constexpr int kSalesLink = 1010;
    static constexpr int kNotice = 1026;
    static constexpr int kTitle = 1027;

    CKelvornAboutDlg(PageServices& services, QWidget* parent);
    ~CKelvornAboutDlg() override;

    QLabel* link(int id) const;
    QLabel* noticeLabel() const { return notice_; }
    QLabel* titleLabel() const { return title_; }
    const QFont& textFont() const { return font_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* makeLink(int id, const QString& address, const QString& shown, const QString& tooltip);

    PageServices& services_;
    QFont font_;
    QLabel* company_ = nullptr;
    QLabel* support_ = nullptr;
    QLabel* sales_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* title_ = nullptr;
    QPoint dragFrom_;
    EnterEscFilter* keys_ = nullptr;
};

}  // namespace dh::wizard::ui
