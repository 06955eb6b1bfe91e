// The tree's check-box images: 16 of 16 x 16 pixels, drawn with the desktop style. Index 0
// empty; 1 unchecked, 2 checked, 3 partly checked; 4 empty; 5-7 the same disabled; 8 empty;
// 9-11 the same hot; 12 empty; 13-15 hot and disabled, drawn as 5-7.
#pragma once

#include <QPixmap>

#include <array>

class QWidget;

namespace dh::controls::ui {

class CheckImages {
public:
    static constexpr int kCount = 16;
    static constexpr int kEdge = 16;

    // Draws the images with the style and palette of `widget`.
    explicit CheckImages(const QWidget* widget);

    // Empty for an index out of range.
    const QPixmap& image(int index) const;

    enum class Mark { Empty, Unchecked, Checked, PartlyChecked };
    // What the image at index shows, and in which form.
    static Mark markOf(int index);
    static bool isDisabledForm(int index) { return (index & 4) != 0; }
    static bool isHotForm(int index) { return (index & 8) != 0 && (index & 4) == 0; }

private:
    std::array<QPixmap, kCount> images_;
    QPixmap empty_;
};

}  // namespace dh::controls::ui
