#pragma once

class QWidget;

namespace window {

// Writes the value of every cell editor open in an item view under `root` into the view's model
// and closes the editor, so that a command finds in the record sets what the grids show.
// Returns false when a model refuses a value: that editor is closed without a change (the model
// tells the operator why; a workbench grid then opens the cell's editor again with the text that
// was typed) and the caller must not go on. Works for any QAbstractItemView and any
// delegate: the delegate itself takes the value out of its editor.
bool commitOpenEditors(QWidget* root);

} // namespace window
