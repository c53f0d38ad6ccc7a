#pragma once

#include <QPersistentModelIndex>
#include <QVariant>

#include <optional>

class QWidget;

namespace widgets {

// What the operator had in a cell's editor when the value was refused, kept from the commit
// until the operator has been told why, so that the cell's editor can open again holding exactly
// that. The editor has to close at the refusal: left open, the message taking the focus from it
// would commit the same value a second time.
class RefusedEdit {
public:
    struct Kept {
        QPersistentModelIndex cell;
        QVariant value; // the editor's user property: the text of a line editor
    };

    // Keeps the value that `editor` holds for `cell`, replacing anything kept before.
    void keep(const QModelIndex& cell, const QWidget* editor);
    // Whether a refused value waits to be given back.
    bool pending() const { return kept_.has_value(); }
    // The kept cell and value, once; none when nothing is kept or the cell is gone (the rows
    // were replaced meanwhile).
    std::optional<Kept> take();
    void clear() { kept_.reset(); }

    // Puts `value` into a fresh editor: a text with the caret after it and nothing selected,
    // as the operator left it, so that the next key corrects it rather than replacing it.
    static void giveBack(QWidget* editor, const QVariant& value);

private:
    std::optional<Kept> kept_;
};

} // namespace widgets
