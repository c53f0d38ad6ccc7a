#include "window/GridEditors.h"

#include "widgets/GridView.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QWidget>

#include <vector>

namespace window {

namespace {

// Stands in for a view's model while its delegate takes the value out of an editor: the value
// is caught here and then written through the real model, whose answer says whether it fitted.
// Reads go to the real model, as a delegate may look at the cell's present value.
class ValueCatcher : public QAbstractItemModel {
public:
    struct Write {
        QPersistentModelIndex index;
        QVariant value;
        int role;
    };
    std::vector<Write> writes;

    QModelIndex index(int, int, const QModelIndex& = QModelIndex()) const override { return {}; }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex& index, int role) const override {
        return index.model() ? index.model()->data(index, role) : QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        writes.push_back({index, value, role});
        return true;
    }
};

// Whether a view is editing a cell. The state is protected; a pointer to the member, taken through
// a derived class, reads it on any view.
bool isEditing(const QAbstractItemView* view) {
    struct StateAccess : QAbstractItemView {
        using QAbstractItemView::EditingState;
        using QAbstractItemView::state;
    };
    constexpr auto state = &StateAccess::state;
    return (view->*state)() == StateAccess::EditingState;
}

bool commitEditor(QAbstractItemView* view) {
    const QModelIndex index = view->currentIndex();
    QWidget* editor = index.isValid() ? view->indexWidget(index) : nullptr;
    QAbstractItemDelegate* delegate = index.isValid() ? view->itemDelegateForIndex(index) : nullptr;
    QAbstractItemModel* model = view->model();
    if (!editor || !delegate || !model)
        return true;
    ValueCatcher catcher;
    delegate->setModelData(editor, &catcher, index);
    bool accepted = true;
    for (const ValueCatcher::Write& write : catcher.writes)
        if (write.index.isValid() && !model->setData(write.index, write.value, write.role))
            accepted = false;
    // Closed either way: an editor left open would commit its refused value again as soon as
    // the refusal's message takes the focus from it.
    Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return accepted;
}

} // namespace

bool commitOpenEditors(QWidget* root) {
    bool accepted = true;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        // The workbench's own grid commits its editor itself (its undo history sees the value).
        if (auto* grid = qobject_cast<widgets::GridView*>(view))
            accepted = grid->commitEditor() && accepted;
        else if (isEditing(view))
            accepted = commitEditor(view) && accepted;
    }
    return accepted;
}

} // namespace window
