/*
 * Sorts the rows of a flat tree widget with its own comparator and shows a cut cell text in a tip.
 * A header click goes to OnHeaderClicked, which picks the column and direction, calls SortColumn,
 * and moves the arrow if that succeeds. SortColumn gathers the options and reorders the items
 * through CompareItems, which can also be called without a list.
 */
#include "ui/CListCtrl_SortItemsEx.h"

#include <algorithm>

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

namespace {

// A cell text as the comparator reads it: at most 255 characters.
QString sortText(const QTreeWidgetItem &item, int column)
{
    // Texts that differ only after character 255 compare as equal.
    return item.text(column).left(255);
}

int compareTexts(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

CListCtrl_SortItemsEx::CListCtrl_SortItemsEx(QWidget *parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's own sorting stays off, so setting the sort indicator in ShowSortArrow draws an arrow
    // without reordering the rows.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrl_SortItemsEx::OnHeaderClicked);
}

int CListCtrl_SortItemsEx::CompareItems(const QTreeWidgetItem &a, const QTreeWidgetItem &b,
                                        const SortOptions &options)
{
    const int column = options.column;
    // The time column is settled before the starred test, so starred rows get no precedence there.
    if (options.timeColumn >= 0 && column == options.timeColumn) {
        const qint64 ta = a.data(column, TimeRole).toLongLong();
        const qint64 tb = b.data(column, TimeRole).toLongLong();
        if (ta == tb)
            return 0;
        // With times 10 and 20, ascending gives -1 and descending gives 1.
        return (ta < tb) == options.ascending ? -1 : 1;
    }
    if (options.starredFirst) {
        const bool sa = a.data(0, StarredRole).toBool();
        const bool sb = b.data(0, StarredRole).toBool();
        if (sa != sb)
            return sa ? -1 : 1;
    }
    // Descending swaps the two texts. The starred result above is not swapped, which keeps starred
    // rows on top in both directions.
    const int byColumn = options.ascending ? compareTexts(sortText(a, column), sortText(b, column))
                                           : compareTexts(sortText(b, column), sortText(a, column));
    if (byColumn != 0 || column == 0)
        return byColumn;
    // Ties are broken by the first column, ascending even when the sorted column is descending.
    return compareTexts(sortText(a, 0), sortText(b, 0));
}

bool CListCtrl_SortItemsEx::SortColumn(int column, bool ascending)
{
    const SortOptions options{column, ascending, m_timeColumn, m_starredFirst};
    QTreeWidgetItem *current = currentItem();
    // Taking the items out of the tree drops the selection and the current row. The items
    // themselves are not deleted, so these pointers remain good for restoring both.
    const QList<QTreeWidgetItem *> selected = selectedItems();
    const int scroll = verticalScrollBar()->value();

    // The widget's signals are held back so that listeners don't see the selection vanish and
    // return during the sort.
    const bool blocked = blockSignals(true);
    QList<QTreeWidgetItem *> items = invisibleRootItem()->takeChildren();
    // A stable sort keeps rows that compare equal in their previous order.
    std::stable_sort(items.begin(), items.end(), [&options](const QTreeWidgetItem *a, const QTreeWidgetItem *b) {
        return CompareItems(*a, *b, options) < 0;
    });
    addTopLevelItems(items);
    // NoUpdate moves the current row without selecting it; the selection is restored separately
    // below.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
    blockSignals(blocked);
    // Comes last because putting rows back and setting the current one can move the view.
    verticalScrollBar()->setValue(scroll);
    return true;
}

void CListCtrl_SortItemsEx::ShowSortArrow(int column, bool ascending)
{
    header()->setSortIndicatorShown(column >= 0);
    // The header draws an ascending column with the arrow pointing down;
    // the list shows the up arrow for an ascending order.
    header()->setSortIndicator(column, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void CListCtrl_SortItemsEx::OnHeaderClicked(int column)
{
    setFocus(Qt::MouseFocusReason);
    // The same column flips its direction, while a newly clicked column starts ascending.
    if (column == m_sortedColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortedColumn = column;
        m_sortAscending = true;
    }
    if (SortColumn(m_sortedColumn, m_sortAscending))
        ShowSortArrow(m_sortedColumn, m_sortAscending);
}

bool CListCtrl_SortItemsEx::viewportEvent(QEvent *event)
{
    // A cut cell text shows whole in a tip.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // A cell with a tip of its own skips this block and gets the standard handling.
        if (index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = visualRect(index);
            const int needed = fontMetrics().horizontalAdvance(text) + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2;
            int iconWidth = 0;
            if (!index.data(Qt::DecorationRole).isNull())
                iconWidth = iconSize().isValid() ? iconSize().width() + 4 : 20;
            if (!text.isEmpty() && needed + iconWidth > cell.width()) {
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
                return true;
            }
            // The text fits, so a tip left from another cell is taken away.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}
