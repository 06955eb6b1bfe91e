// CheckImages: the state images drawn with the style's check-box primitive.
#include "controls/ui/check_images.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace dh::controls::ui {

// Maps an image index to a mark and a form, and draws all sixteen pixmaps once, in the
// constructor; image() afterwards only looks them up. The low two bits pick the mark, bit 4 the
// disabled form and bit 8 the hot form, with disabled winning: 10 is checked and hot, while 13 is
// unchecked and disabled. Multiples of four stay transparent.
CheckImages::Mark CheckImages::markOf(int index) {
    if (index < 0 || index >= kCount) return Mark::Empty;
    switch (index & 3) {
    case 1: return Mark::Unchecked;
    case 2: return Mark::Checked;
    case 3: return Mark::PartlyChecked;
    default: return Mark::Empty;
    }
}

CheckImages::CheckImages(const QWidget* widget) {
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    // Pixmaps are sized in device pixels and tagged with the ratio, so painting below uses logical
    // units: at ratio 1.5 the 16-unit edge takes 24 pixels.
    const int pixels = qRound(kEdge * ratio);
    empty_ = QPixmap(pixels, pixels);
    empty_.setDevicePixelRatio(ratio);
    empty_.fill(Qt::transparent);
    const QStyle* style = widget ? widget->style() : nullptr;
    const QPalette palette = widget ? widget->palette() : QPalette{};

    for (int i = 0; i < kCount; ++i) {
        QPixmap pm(pixels, pixels);
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        const Mark mark = markOf(i);
        // Without a widget there is no style, and every image stays transparent.
        if (mark != Mark::Empty && style) {
            QPainter p(&pm);
            // A 14 x 14 box inset by one pixel, on the window background.
            const QRect box(1, 1, kEdge - 2, kEdge - 2);
            p.fillRect(box, palette.color(QPalette::Base));
            QStyleOptionButton opt;
            opt.rect = box;
            opt.palette = palette;
            opt.state = QStyle::State_None;
            if (!isDisabledForm(i)) opt.state |= QStyle::State_Enabled;
            if (isHotForm(i)) opt.state |= QStyle::State_MouseOver;
            opt.state |= mark == Mark::Checked         ? QStyle::State_On
                         : mark == Mark::PartlyChecked ? QStyle::State_NoChange
                                                       : QStyle::State_Off;
            // Clearing the enabled state does not change the palette's current group, so it is
            // switched here for styles that take their colours from it.
            if (isDisabledForm(i)) opt.palette.setCurrentColorGroup(QPalette::Disabled);
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, widget);
        }
        images_[static_cast<std::size_t>(i)] = pm;
    }
}

const QPixmap& CheckImages::image(int index) const {
    if (index < 0 || index >= kCount) return empty_;
    return images_[static_cast<std::size_t>(index)];
}

}  // namespace dh::controls::ui
