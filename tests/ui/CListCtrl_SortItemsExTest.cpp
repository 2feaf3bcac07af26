// The sortable list's comparator and its header clicks.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "ui/CListCtrl_SortItemsEx.h"

namespace {

using Options = CListCtrl_SortItemsEx::SortOptions;

// Builds an item that belongs to no list. The star sits on column 0 and the time on column 2
// whatever column is sorted, and columns without a text read as empty.
QTreeWidgetItem row(const QStringList &texts, bool starred = false, qint64 time = 0)
{
    QTreeWidgetItem item(texts);
    item.setData(0, CListCtrl_SortItemsEx::StarredRole, starred);
    item.setData(2, CListCtrl_SortItemsEx::TimeRole, time);
    return item;
}

// The comparator's result counts only by its sign, so it is reduced to -1, 0 or 1 before it is
// compared with the table.
int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

TEST(CListCtrl_SortItemsExTest, ComparatorTable)
{
    // The two texts differ only at character 256. With the cut at 255 they compare equal, and
    // since column 0 is the sorted column there is no further tie-break.
    const QString longA = QString(255, u'x') + QStringLiteral("a");
    const QString longB = QString(255, u'x') + QStringLiteral("b");
    struct Case
    {
        const char *name;
        QTreeWidgetItem a, b;
        // In order: the sort column, ascending or not, the column sorted by time (-1 for none) and
        // whether starred items come first. Rows that leave out the last value sort without regard
        // to stars.
        Options options;
        // Descending turns round the text or time result only. Starred first and the tie-break on
        // column 0 keep their direction: with {3, false} and "same" in both rows, "a" still comes
        // before "b" and the result is -1.
        int expected; // sign of the result
    } const table[] = {
        {"text ascending", row({QStringLiteral("apple")}), row({QStringLiteral("banana")}), {0, true}, -1},
        {"text descending", row({QStringLiteral("apple")}), row({QStringLiteral("banana")}), {0, false}, 1},
        {"upper case before lower case", row({QStringLiteral("Zed")}), row({QStringLiteral("apple")}), {0, true}, -1},
        {"case matters", row({QStringLiteral("anna")}), row({QStringLiteral("Anna")}), {0, true}, 1},
        {"numbers compare as text", row({QStringLiteral("10")}), row({QStringLiteral("9")}), {0, true}, -1},
        {"code units, not locale", row({QStringLiteral("\u00e9")}), row({QStringLiteral("f")}), {0, true}, 1},
        {"equal texts in column 0", row({QStringLiteral("x")}), row({QStringLiteral("x")}), {0, false}, 0},
        {"cut at 255 characters", row({longA}), row({longB}), {0, true}, 0},
        {"tie broken by column 0 ascending",
         row({QStringLiteral("a"), {}, {}, QStringLiteral("same")}),
         row({QStringLiteral("b"), {}, {}, QStringLiteral("same")}), {3, true}, -1},
        {"tie broken by column 0 ascending even descending",
         row({QStringLiteral("a"), {}, {}, QStringLiteral("same")}),
         row({QStringLiteral("b"), {}, {}, QStringLiteral("same")}), {3, false}, -1},
        {"starred first ascending", row({QStringLiteral("zz")}, true), row({QStringLiteral("aa")}), {0, true, -1, true}, -1},
        {"starred first descending", row({QStringLiteral("aa")}, true), row({QStringLiteral("zz")}), {0, false, -1, true}, -1},
        {"starred first on another column",
         row({QStringLiteral("a"), QStringLiteral("9")}), row({QStringLiteral("b"), QStringLiteral("1")}, true),
         {1, true, -1, true}, 1},
        {"both starred: by text", row({QStringLiteral("b")}, true), row({QStringLiteral("a")}, true), {0, true, -1, true}, 1},
        {"starred ignored without the option", row({QStringLiteral("b")}, true), row({QStringLiteral("a")}), {0, true}, 1},
        {"time ascending", row({QStringLiteral("a"), {}, QStringLiteral("z")}, false, 200),
         row({QStringLiteral("b"), {}, QStringLiteral("a")}, false, 100), {2, true, 2}, 1},
        {"time descending", row({QStringLiteral("a")}, false, 200), row({QStringLiteral("b")}, false, 100),
         {2, false, 2}, -1},
        {"time is signed", row({QStringLiteral("a")}, false, -5), row({QStringLiteral("b")}, false, 3), {2, true, 2}, -1},
        {"equal times: no tie-break", row({QStringLiteral("a")}, false, 7), row({QStringLiteral("b")}, false, 7),
         {2, true, 2}, 0},
        {"other columns of the call log by text",
         row({QStringLiteral("a"), QStringLiteral("x")}, false, 1), row({QStringLiteral("b"), QStringLiteral("y")}, false, 2),
         {1, false, 2}, 1},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(CListCtrl_SortItemsEx::CompareItems(c.a, c.b, c.options)), c.expected);
    }
}

// Reads the column from the top row down, so the result shows the order the rows are in after a
// sort.
QStringList columnTexts(const QTreeWidget &list, int column)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts << list.topLevelItem(i)->text(column);
    return texts;
}

TEST(CListCtrl_SortItemsExTest, ContactsSortedDescendingStillListStarredFirst)
{
    CListCtrl_SortItemsEx list;
    list.SetStarredFirst(true);
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number")});
    const struct
    {
        const char *name;
        bool starred;
    } contacts[] = {{"Bob", false}, {"Alice", true}, {"Dave", false}, {"Carol", true}, {"Eve", false}};
    for (const auto &c : contacts) {
        // Constructing the item with the list as parent appends it and hands it over to the list,
        // which deletes it.
        auto *item = new QTreeWidgetItem(&list, {QString::fromLatin1(c.name), QStringLiteral("1")});
        item->setData(0, CListCtrl_SortItemsEx::StarredRole, c.starred);
    }
    // Dave starts in row 2 and ends in row 3 after either sort. Selection and current item must
    // follow the item; if they stayed with the row, the list would point at another contact.
    list.topLevelItem(2)->setSelected(true); // Dave
    list.setCurrentItem(list.topLevelItem(2));

    EXPECT_TRUE(list.SortColumn(0, false));
    // Each group is sorted by itself: the starred Carol and Alice in descending order, then the
    // others, also descending. Sorting everything and reversing it would put the starred ones
    // last.
    EXPECT_EQ(columnTexts(list, 0),
              (QStringList{QStringLiteral("Carol"), QStringLiteral("Alice"), QStringLiteral("Eve"),
                           QStringLiteral("Dave"), QStringLiteral("Bob")}));
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems().first()->text(0), QStringLiteral("Dave"));
    EXPECT_EQ(list.currentItem()->text(0), QStringLiteral("Dave"));

    EXPECT_TRUE(list.SortColumn(0, true));
    EXPECT_EQ(columnTexts(list, 0),
              (QStringList{QStringLiteral("Alice"), QStringLiteral("Carol"), QStringLiteral("Bob"),
                           QStringLiteral("Dave"), QStringLiteral("Eve")}));
}

TEST(CListCtrl_SortItemsExTest, HeaderClicksSortAndReverseWithTheArrow)
{
    CListCtrl_SortItemsEx list;
    list.SetTimeColumn(2);
    list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("Time")});
    const qint64 times[] = {300, 100, 200};
    const char *names[] = {"c", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        // The time text sorts the other way round from the time value.
        auto *item = new QTreeWidgetItem(&list, {QString::fromLatin1(names[i]), QString(),
                                                 QString::number(1000 - times[i])});
        // The times 300, 100 and 200 stand beside the texts 700, 900 and 800. Descending by time
        // gives c, b, a, whereas descending by text would give a, b, c, so a sort that read the
        // text would be caught.
        item->setData(2, CListCtrl_SortItemsEx::TimeRole, times[i]);
    }
    list.resize(400, 200);
    // The header needs its layout before the section positions used for the clicks mean anything.
    list.show();
    QHeaderView *header = list.header();
    auto clickHeader = [header](int column) {
        // The position is relative to the viewport, which is also the widget that gets the click,
        // so it stays right if the header is scrolled.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };

    // The page's start: column 2, descending.
    list.SetSortedColumn(2);
    list.SetSortAscending(false);
    list.SortColumn(list.SortedColumn(), list.SortAscending());
    list.ShowSortArrow(list.SortedColumn(), list.SortAscending());
    EXPECT_EQ(columnTexts(list, 0), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 2);

    clickHeader(2); // same column: reversed
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(columnTexts(list, 0), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Kept for comparison instead of naming a Qt sort order: the test requires only that ascending
    // looks the same on each column and that descending differs from it.
    const Qt::SortOrder ascendingArrow = header->sortIndicatorOrder();

    clickHeader(2);
    EXPECT_FALSE(list.SortAscending());
    EXPECT_EQ(columnTexts(list, 0), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_NE(header->sortIndicatorOrder(), ascendingArrow);

    // The list is descending at this point, so ascending here shows that a new column does not
    // inherit or flip the old direction. The arrow must move to section 0 and match the one kept
    // earlier.
    clickHeader(0); // another column: ascending
    EXPECT_EQ(list.SortedColumn(), 0);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), ascendingArrow);
    EXPECT_EQ(columnTexts(list, 0), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

} // namespace
