/*
 * Sorts the rows of a tree list by one column while keeping selection, current row and scroll
 * position. SortColumn takes the items out of the tree, reads their sort keys once into Row
 * values, sorts those and puts the items back in the new order. While they are out, the tree does
 * not own the items, so each one must be returned.
 */
#include "lists/KeyedSortList.h"

#include <algorithm>
#include <vector>

#include <QScrollBar>

namespace {

struct Row
{
    QTreeWidgetItem *item;
    QString text;  // the sorted column's text, as the comparator reads it
    QString first; // column 0's text
    qint64 time = 0;
    bool starred = false;
};

} // namespace

KeyedSortList::KeyedSortList(int timeColumn, bool starredFirst, QWidget *parent)
    : CListCtrl_SortItemsEx(parent), m_keyTimeColumn(timeColumn), m_keyStarredFirst(starredFirst)
{
    SetTimeColumn(timeColumn);
    SetStarredFirst(starredFirst);
}

bool KeyedSortList::SortColumn(int column, bool ascending)
{
    QTreeWidgetItem *current = currentItem();
    const QList<QTreeWidgetItem *> selected = selectedItems();
    const int scroll = verticalScrollBar()->value();
    // Keeps listeners from seeing the removal and reinsertion as selection changes. The former
    // state is put back later, so an outer block stays in force.
    const bool blocked = blockSignals(true);

    const bool byTime = m_keyTimeColumn >= 0 && column == m_keyTimeColumn;
    const QList<QTreeWidgetItem *> items = invisibleRootItem()->takeChildren();
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(items.size()));
    for (QTreeWidgetItem *item : items) {
        Row row{item, {}, {}, 0, false};
        if (byTime) {
            row.time = item->data(column, TimeRole).toLongLong();
        } else {
            row.text = item->text(column).left(255);
            if (column != 0)
                row.first = item->text(0).left(255);
            if (m_keyStarredFirst)
                row.starred = item->data(0, StarredRole).toBool();
        }
        rows.push_back(std::move(row));
    }
    // Equal times compare false in both directions, so the stable sort keeps their order.
    // Otherwise starred rows lead whether ascending or descending, and equal texts fall back to
    // column 0, which always runs ascending.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        if (byTime)
            return a.time != b.time && (a.time < b.time) == ascending;
        if (a.starred != b.starred)
            return a.starred;
        const int c = ascending ? QString::compare(a.text, b.text, Qt::CaseSensitive)
                                : QString::compare(b.text, a.text, Qt::CaseSensitive);
        if (c != 0 || column == 0)
            return c < 0;
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    QList<QTreeWidgetItem *> sorted;
    sorted.reserve(items.size());
    for (const Row &row : rows)
        sorted.append(row.item);
    addTopLevelItems(sorted);
    // NoUpdate moves the current row without selecting it; the selection is restored separately
    // below.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
    blockSignals(blocked);
    // Comes last because setting the current item can scroll the view.
    verticalScrollBar()->setValue(scroll);
    return true;
}
