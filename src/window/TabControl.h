#pragma once

#include <QRect>
#include <QTabWidget>

#include <vector>

namespace window {

// A tab control whose pages hold controls placed relative to the tab control itself, as the
// window's layout gives them, with tabs of a fixed height in one row. The pages' own offset
// depends on the style; the controls are moved to their places whenever the pages are laid out.
class TabControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TabControl(int tabHeight, QWidget* parent = nullptr);

    // Places `control`, a child of `page`, at `rect` relative to the tab control.
    void placeOnPage(QWidget* page, QWidget* control, const QRect& rect);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void alignPages();

    struct Placement {
        QWidget* page;
        QWidget* control;
        QRect rect;
    };
    std::vector<Placement> placements_;
};

} // namespace window
