// The pictures of the pages: the image buttons' pictures by their picture number, the banner
// across the top of every page, the about box's banner and the program's icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace dh::wizard::ui {

// 161 Resume, 165 Stop, 167 Back, 169 Next, 170 Add Custom Volume, 171 Filter Entries,
// 173 Pause, 174 Help; a null icon for any other number.
QIcon buttonPicture(int picture);
// The banner of the pages (172) and of the about box (166).
QPixmap bannerPicture(int picture, int width);
QIcon programIcon();

// A banner picture across the whole width of its window.
class Banner final : public QWidget {
public:
    Banner(int picture, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int picture_;
};

}  // namespace dh::wizard::ui
