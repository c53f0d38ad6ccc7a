/*
 * Keeps controls at positions measured from the tab control although their parents are the pages.
 * Each placement is remembered, and its geometry is worked out on placing and again after every
 * show and resize.
 */
#include "window/TabControl.h"

#include <QShowEvent>
#include <QTabBar>

namespace window {

namespace {

// Tabs of one fixed height, whatever the style would give them.
class FixedHeightTabBar : public QTabBar {
public:
    FixedHeightTabBar(int height, QWidget* parent)
        : QTabBar(parent)
        , height_(height) {}

protected:
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

} // namespace

TabControl::TabControl(int tabHeight, QWidget* parent)
    : QTabWidget(parent) {
    // Qt wants a custom tab bar set before the first page is added.
    setTabBar(new FixedHeightTabBar(tabHeight, this));
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

void TabControl::placeOnPage(QWidget* page, QWidget* control, const QRect& rect) {
    placements_.push_back({page, control, rect});
    control->setGeometry(rect.translated(-page->mapTo(this, QPoint(0, 0))));
}

void TabControl::showEvent(QShowEvent* event) {
    QTabWidget::showEvent(event); // lays out the pages
    alignPages();
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QTabWidget::resizeEvent(event);
    alignPages();
}

// Subtracts the page's current offset: with a page at (2, 20), a rectangle at (8, 28) lands at (6,
// 8) inside it.
void TabControl::alignPages() {
    for (const Placement& p : placements_)
        p.control->setGeometry(p.rect.translated(-p.page->mapTo(this, QPoint(0, 0))));
}

} // namespace window
