#pragma once

#include "ui/CListCtrl_SortItemsEx.h"

// The sortable list with the same order as CListCtrl_SortItemsEx::CompareItems,
// reached by reading each row's sort texts once instead of at every
// comparison: the pages sort 10 000 rows at a keystroke.
class KeyedSortList final : public CListCtrl_SortItemsEx
{
    Q_OBJECT

public:
    KeyedSortList(int timeColumn, bool starredFirst, QWidget *parent = nullptr);

    bool SortColumn(int column, bool ascending) override;

private:
    int m_keyTimeColumn;
    bool m_keyStarredFirst;
};
