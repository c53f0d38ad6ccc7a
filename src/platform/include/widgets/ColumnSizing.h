#pragma once

class QTableView;

namespace widgets {

// How a grid's columns are sized when it shows new contents.
struct ColumnFit {
    // No column grows beyond this many (device-independent) pixels.
    int maximumWidth = 240;
    // The columns share the grid's visible width: the widest one gives up what the others need,
    // down to a readable minimum, and its texts wrap over taller lines. For grids of a few rows.
    bool wrapToView = false;
    // Each column has room at least for a value of its field's type, so that an empty structure
    // is ready for typing.
    bool roomForTypicalValues = true;
};

// Sizes each column to its header and the contents of its first lines (up to a few hundred, so
// that a million rows cost no more than a screenful), within the fit's limits. With `growOnly`
// a column only widens for contents that need it: widths that the operator chose stay.
void fitColumns(QTableView* grid, const ColumnFit& fit, bool growOnly = false);

} // namespace widgets
