// Pictures drawn from the style's standard icons and a painted banner.
#include "wizard/ui/pictures.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "platform/messages.h"

namespace dh::wizard::ui {

namespace {
// Supplies the wizard's pictures without image files: icons come from the current style, and the
// banner is painted on demand. bannerPicture fixes the height by picture number and takes the
// width from the caller. Banner asks it once for the height and again at each paint for the
// current width, so the banner follows the window's size.
QIcon standard(QStyle::StandardPixmap which) {
    QStyle* style = QApplication::style();
    return style ? style->standardIcon(which) : QIcon{};
}
}  // namespace

QIcon buttonPicture(int picture) {
    switch (picture) {
    case 161: return standard(QStyle::SP_MediaPlay);
    case 162: return standard(QStyle::SP_DialogSaveButton);
    case 163: return QIcon::fromTheme(QStringLiteral("edit-find"), standard(QStyle::SP_FileDialogContentsView));
    case 165: return standard(QStyle::SP_MediaStop);
    case 167: return standard(QStyle::SP_ArrowBack);
    case 169: return standard(QStyle::SP_ArrowForward);
    case 170: return standard(QStyle::SP_FileDialogNewFolder);
    case 171: return standard(QStyle::SP_FileDialogListView);
    case 173: return standard(QStyle::SP_MediaPause);
    case 174: return standard(QStyle::SP_DialogHelpButton);
    default: return {};
    }
}

QPixmap bannerPicture(int picture, int width) {
    const int height = picture == 166 ? 56 : 48;
    // At least 64 pixels wide, so a width of 0 still gives a pixmap that can be painted on.
    QPixmap pm(std::max(width, 64), height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, pm.width(), 0);
    g.setColorAt(0.0, QColor(0x1f, 0x3b, 0x5c));
    g.setColorAt(1.0, QColor(0x3f, 0x7c, 0xb0));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    // With a height of 48 the size lies between 12 and 22: a width of 600 gives 27, cut to 22; 440
    // gives 20; 200 gives 9, raised to 12.
    QFont f = p.font();
    // The title shrinks to fit narrow windows.
    f.setPixelSize(std::clamp(pm.width() / 22, 12, height / 2 - 2));
    f.setBold(true);
    p.setFont(f);
    const QIcon icon = programIcon();
    // Centred vertically: 8 pixels from the top at height 48. The icon ends at x 42, and the title
    // starts at 52 and stops 8 pixels before the right edge.
    icon.paint(&p, QRect(10, (height - 32) / 2, 32, 32));
    p.drawText(QRect(52, 0, pm.width() - 60, height), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(platform::kApplicationTitle.data(),
                                 static_cast<qsizetype>(platform::kApplicationTitle.size())));
    return pm;
}

QIcon programIcon() { return standard(QStyle::SP_DriveHDIcon); }

Banner::Banner(int picture, QWidget* parent) : QWidget{parent}, picture_{picture} {
    setObjectName(QStringLiteral("banner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only the height is used here, and it does not depend on the width, so the smallest picture
    // will do.
    setFixedHeight(bannerPicture(picture_, 64).height());
}

QSize Banner::sizeHint() const { return {400, height()}; }

void Banner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, bannerPicture(picture_, width()));
}

}  // namespace dh::wizard::ui
