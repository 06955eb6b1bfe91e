// CKelvornAboutDlg: links, lines and dragging.
#include "wizard/ui/about_box.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "wizard/ui/page_window.h"
#include "wizard/ui/pictures.h"

namespace dh::wizard::ui {

namespace {
// Builds the about box and handles its links and dragging. The constructor stacks a banner, two
// text lines, three links and an OK button, taking the texts from the page services and the
// application title. A click on a link goes through the shared desktop opener, and OK accepts the
// dialog. Mouse presses and moves share one stored offset, so a press must come before the moves
// that use it.
QString qs(const std::string& s) { return QString::fromStdString(s); }
QString title() {
    // The title is a view, which need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(platform::kApplicationTitle.data(), static_cast<qsizetype>(platform::kApplicationTitle.size()));
}
}  // namespace

CKelvornAboutDlg::CKelvornAboutDlg(PageServices& services, QWidget* parent)
    : QDialog{parent}, services_{services}, keys_{new EnterEscFilter(*this)} {
    font_ = QFont(QStringLiteral("Arial"));
    // The size is in pixels, not points, so it does not follow the font DPI.
    font_.setPixelSize(15);
    font_.setWeight(QFont::DemiBold);  // 600
    font_.setItalic(false);
    font_.setUnderline(false);
    // The hint steers Qt to another sans-serif face where Arial is not installed.
    font_.setStyleHint(QFont::SansSerif);

    setWindowTitle(title());
    setWindowIcon(programIcon());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(new Banner(166, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 0);
    title_ = new QLabel(title(), this);
    // The control id becomes the object name, so 1027 gives "control1027", and the widget can be
    // found by that name.
    title_->setObjectName(QStringLiteral("control%1").arg(kTitle));
    title_->setFont(font_);
    notice_ = new QLabel(qs(services_.pages.noticeLine), this);
    notice_->setObjectName(QStringLiteral("control%1").arg(kNotice));
    notice_->setFont(font_);
    body->addWidget(title_);
    body->addWidget(notice_);
    const PageServices& s = services_;
    company_ = makeLink(kCompanyLink, qs(s.pages.makerSite), qs(s.pages.makerSite), QStringLiteral("Company website"));
    support_ = makeLink(kSupportLink, "mailto:" + qs(s.pages.supportEmail), qs(s.pages.supportEmail),
                        QStringLiteral("Support email address"));
    sales_ = makeLink(kSalesLink, "mailto:" + qs(s.pages.salesEmail), qs(s.pages.salesEmail),
                      QStringLiteral("Sales email address"));
    for (QLabel* l : {company_, support_, sales_}) body->addWidget(l);
    layout->addLayout(body);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("control1"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // OK.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addSpacing(16);
    layout->addLayout(row);
}

// Runs before the QDialog base is torn down, so the filter goes while the dialog it refers to
// still exists.
CKelvornAboutDlg::~CKelvornAboutDlg() { delete keys_; }

QLabel* CKelvornAboutDlg::makeLink(int id, const QString& address, const QString& shown, const QString& tooltip) {
    // Both texts are escaped so that a character such as & or < cannot break the markup. The
    // two-argument arg() fills both places in one pass, so a %2 inside the address stays as it is.
    auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), shown.toHtmlEscaped()), this);
    l->setObjectName(QStringLiteral("control%1").arg(id));
    l->setTextFormat(Qt::RichText);
    l->setToolTip(tooltip);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated only while this is off; switched on, it would open the link
    // itself and bypass the desktop seam.
    l->setOpenExternalLinks(false);
    connect(l, &QLabel::linkActivated, this, [this](const QString& link) { services_.desktop.open(link.toStdString()); });
    return l;
}

// Ids other than the three links, kTitle and kNotice included, give nullptr.
QLabel* CKelvornAboutDlg::link(int id) const {
    switch (id) {
    case kCompanyLink: return company_;
    case kSupportLink: return support_;
    case kSalesLink: return sales_;
    default: return nullptr;
    }
}

// The box moves with the pointer from wherever it was pressed, as if all of it were caption.
void CKelvornAboutDlg::mousePressEvent(QMouseEvent* event) {
    // Keeps the pointer's distance from the frame's corner: pressed at (500, 300) with the frame
    // at (400, 250), it stores (100, 50).
    if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void CKelvornAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    // Subtracting the offset keeps the grabbed point under the pointer: at (520, 310) with offset
    // (100, 50) the frame moves to (420, 260).
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragFrom_);
    QDialog::mouseMoveEvent(event);
}

}  // namespace dh::wizard::ui
