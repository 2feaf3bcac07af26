#pragma once

#include <QTreeWidget>

// The report-view list of the call log and the contacts: a click on a column
// header sorts by that column (a second click reverses the order) with the
// list's own comparator, and the header shows the sort arrow.
//
// What the comparator needs besides the texts comes from item data: the time
// of a call-log row (TimeRole on the time column, seconds as an integer) and
// the starred mark of a contact (StarredRole on column 0).
class CListCtrl_SortItemsEx : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int TimeRole = Qt::UserRole + 0x100;
    static constexpr int StarredRole = Qt::UserRole + 0x101;

    struct SortOptions
    {
        int column = 0;
        bool ascending = true;
        int timeColumn = -1; // sorted by TimeRole instead of text (-1 none)
        bool starredFirst = false; // starred items first, in both directions
    };

    explicit CListCtrl_SortItemsEx(QWidget *parent = nullptr);

    // The call log's list: this column sorts by the rows' times.
    void SetTimeColumn(int column) { m_timeColumn = column; }
    // The contacts' list: starred contacts come first whatever the column.
    void SetStarredFirst(bool on) { m_starredFirst = on; }

    // The owner sets the column and direction, then sorts and shows the arrow.
    void SetSortedColumn(int column) { m_sortedColumn = column; }
    int SortedColumn() const { return m_sortedColumn; }
    void SetSortAscending(bool ascending) { m_sortAscending = ascending; }
    bool SortAscending() const { return m_sortAscending; }

    // Sorts every row; selection, current row and scroll position stay.
    virtual bool SortColumn(int column, bool ascending);
    void ShowSortArrow(int column, bool ascending);

    // Negative when a comes before b, 0 when they are equal, positive after.
    static int CompareItems(const QTreeWidgetItem &a, const QTreeWidgetItem &b, const SortOptions &options);

protected:
    bool viewportEvent(QEvent *event) override;

private:
    void OnHeaderClicked(int column);

    bool m_sortAscending = false;
    int m_sortedColumn = -1;
    int m_timeColumn = -1;
    bool m_starredFirst = false;
};
