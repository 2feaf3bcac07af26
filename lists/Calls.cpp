/*
 * Shows the stored calls in a list and keeps the list, the ini ring and the Call-ID tables in
 * step. Add takes the next slot, drops the item that held it and writes the entry; SetDuration and
 * SetInfo later find that entry by Call-ID and write it again. Rows made while the list is hidden
 * wait in m_pending, so code that reads rows calls InsertPending first. The filter works by
 * rebuilding: each change of its text deletes the items and loads the ring anew, so item and entry
 * pointers do not survive it.
 */
#include "lists/Calls.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "lists/KeyedSortList.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/Clipboard.h"
#include "core/TextUtil.h"
#include "lists/AddDlg.h"
#include "lists/Contacts.h"
#include "lists/ContactsFile.h"
#include "lists/ListsHost.h"
#include "lists/ListsIni.h"
#include "lists/SearchIcon.h"

namespace {

// Marks the list's own items, whose entry is read without a QVariant: the
// call log is searched by Call-ID several times a call, across every entry.
constexpr int kCallItemType = QTreeWidgetItem::UserType + 1;

enum Command {
    kCmdAdd = 32775,
    kCmdCall = 32777,
    kCmdMessage = 32779,
    kCmdCopy = 32781,
    kCmdDelete = 32782,
    kCmdVideoCall = 32790,
    kCmdExport = 32804,
};

QString Tr(const char *text)
{
    return listsHost().Translate(QString::fromLatin1(text));
}

// An item owns its entry: the entry goes with the item. It is listed by its
// slot while it lives, so that a new call finds the entry it replaces
// without a walk through the whole log.
class CallItem final : public QTreeWidgetItem
{
public:
    CallItem(std::unique_ptr<CallLogEntry> entry, QHash<int, QTreeWidgetItem *> &bySlot)
        : QTreeWidgetItem(kCallItemType), m_entry(std::move(entry)), m_bySlot(bySlot)
    {
        // A later item for the same slot takes over the place in the table; a negative key is not
        // listed.
        if (m_entry->key >= 0)
            m_bySlot.insert(m_entry->key, this);
    }
    ~CallItem() override
    {
        // Only its own place is given back: when a newer item has taken the slot, the table must
        // go on pointing at that one.
        const auto it = m_bySlot.constFind(m_entry->key);
        if (it != m_bySlot.constEnd() && *it == this)
            m_bySlot.erase(it);
    }
    CallLogEntry *entry() const { return m_entry.get(); }

private:
    std::unique_ptr<CallLogEntry> m_entry;
    QHash<int, QTreeWidgetItem *> &m_bySlot;
};

std::tm LocalTime(std::time_t t)
{
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

QString WithSuffix(const QString &path, const QString &suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + u'.' + suffix : path;
}

} // namespace

Calls::Calls(QWidget *parent) : QWidget(parent), m_ring(listsIni())
{
    setWindowTitle(Tr("Logs"));
    m_list = new KeyedSortList(2, false, this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({Tr("Name"), Tr("Number"), Tr("Time"), Tr("Duration"), Tr("Info")});
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(false);
    for (int i = 0; i < kColumns; ++i) {
        // Widths are set before sectionResized is connected, so restoring them does not count as a
        // resize by the user.
        const int stored = listsHost().ColumnWidth(QStringLiteral("callsWidth%1").arg(i));
        m_list->setColumnWidth(i, stored > 0 ? stored : kDefaultWidths[i]);
    }
    m_searchIcon = CreateSearchIcon(this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(m_searchIcon);
    bottom->addWidget(m_filter, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    m_list->installEventFilter(this);
    m_filter->installEventFilter(this);
    connect(m_filter, &QLineEdit::textChanged, this, &Calls::OnFilterChange);
    connect(m_list->header(), &QHeaderView::sectionResized, this, &Calls::OnHeaderResized);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { DefaultAction(); });

    // 0 stands for no time formatted yet; the first formatTime records the day. Load reads
    // m_filter and fills m_list, so both must exist by now.
    m_lastDay = 0;
    Load();
    m_dayTimer.setInterval(kDayChangeMs);
    connect(&m_dayTimer, &QTimer::timeout, this, [this] { RefreshTimesOnDayChange(); });
    m_dayTimer.start();
}

// The items must go while m_itemsBySlot still lives, as their destructors write to it. Left to the
// QWidget base, which deletes the list as a child, they would go after the members are destroyed.
Calls::~Calls()
{
    ClearList();
}

// Null for a null item or one of another type; the type check is what makes the static_cast valid.
// The entry stays owned by its item.
CallLogEntry *Calls::ItemEntry(const QTreeWidgetItem *item)
{
    return item && item->type() == kCallItemType ? static_cast<const CallItem *>(item)->entry() : nullptr;
}

// ---- the operations of the call log --------------------------------------

void Calls::Add(const QString &address, const QString &name, int type, const QString &callId)
{
    const QString number = listsHost().CallNumber(address);
    // The lookup may clear the filter and rebuild all items, so it comes before any item or entry
    // is taken.
    QTreeWidgetItem *item = FindItemByCallId(callId);
    if (!item) {
        const Now now = ReadNow(std::time(nullptr));
        refreshTimes(now);
        auto entry = std::make_unique<CallLogEntry>();
        entry->callId = callId;
        entry->number = number;
        entry->name = name;
        entry->type = type;
        entry->time = static_cast<qint32>(static_cast<quint32>(now.time));
        // Moves on from the stored key: after slot 999 comes 0, where a full ring has its oldest
        // call.
        entry->key = m_ring.NextKey(true);
        // The slot now belongs to this call: the oldest entry, stored there
        // until now, leaves the list too, so that the log in memory stays as
        // long as the stored ring however many calls come in.
        if (QTreeWidgetItem *replaced = m_itemsBySlot.value(entry->key)) {
            // Deleting an item takes it out of the tree but not out of m_pending, where its
            // pointer would be left behind.
            m_pending.removeOne(replaced);
            delete replaced;
        }
        // The same Call-ID may have moved to another slot: deleted from slot 5 and added again in
        // slot 6, it must still lead to 6 when slot 5 is taken anew.
        if (const QString previous = m_callIds.take(entry->key); m_keysByCallId.value(previous, -1) == entry->key)
            m_keysByCallId.remove(previous);
        if (!callId.isEmpty()) {
            m_callIds.insert(entry->key, callId);
            m_keysByCallId.insert(callId, entry->key);
        }
        // InsertEntry takes the entry over, so a copy is kept for writing.
        const CallLogEntry stored = *entry;
        InsertEntry(std::move(entry), 0, now);
        // The entry is written before the key, so that "callsLastKey" does not name the slot ahead
        // of its contents.
        SaveEntry(stored);
        m_ring.SaveLastKey();
        return;
    }
    // A call already listed keeps its slot, time and place; only what differs is changed, and the
    // slot is written once for all of it.
    CallLogEntry *e = ItemEntry(item);
    bool changed = false;
    if (e->number != number) {
        e->number = number;
        item->setText(1, number);
        changed = true;
    }
    if (e->name != name) {
        e->name = name;
        item->setText(0, name);
        changed = true;
    }
    if (e->type != type) {
        e->type = type;
        item->setIcon(0, listsHost().CallTypeIcon(type));
        changed = true;
    }
    if (changed)
        SaveEntry(*e);
}

void Calls::SetDuration(int seconds, const QString &callId)
{
    QTreeWidgetItem *item = FindItemByCallId(callId);
    // A Call-ID without an entry is ignored, which includes that of a call whose entry the user
    // has deleted.
    if (!item)
        return;
    CallLogEntry *e = ItemEntry(item);
    // The end of a call sets what it knows, most often what the entry holds
    // already: the slot is written again only for a change.
    if (e->duration == seconds)
        return;
    e->duration = seconds;
    item->setText(3, FormatDuration(seconds));
    SaveEntry(*e);
}

void Calls::SetInfo(const QString &info, const QString &callId)
{
    QTreeWidgetItem *item = FindItemByCallId(callId);
    if (!item)
        return;
    CallLogEntry *e = ItemEntry(item);
    if (e->info == info)
        return;
    e->info = info;
    item->setText(4, info);
    SaveEntry(*e);
}

int Calls::FindEntryByCallId(const QString &callId)
{
    QTreeWidgetItem *item = FindItemByCallId(callId);
    if (!item)
        return -1;
    // A waiting item has no row yet, and indexOfTopLevelItem would give -1 for it.
    InsertPending();
    return m_list->indexOfTopLevelItem(item);
}

QTreeWidgetItem *Calls::FindItemByCallId(const QString &callId)
{
    // Calls hidden by the filter have no item, so the filter goes first.
    ClearFilter();
    // Entries read back from the ini file have no Call-ID: an empty one matches none.
    if (callId.isEmpty() || !m_keysByCallId.contains(callId))
        return nullptr;
    // Waiting items are searched from the latest back. A deleted entry leaves its Call-ID in
    // m_keysByCallId, so both walks may still find nothing.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        if (ItemEntry(m_pending[i])->callId == callId)
            return m_pending[i];
    }
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (ItemEntry(m_list->topLevelItem(i))->callId == callId)
            return m_list->topLevelItem(i);
    }
    return nullptr;
}

// Const because const readers such as FirstSelected call it. Waiting items A, B, C, oldest first,
// are turned to C, B, A and put in at row 0, so the newest is uppermost.
void Calls::InsertPending() const
{
    if (m_pending.isEmpty())
        return;
    QList<QTreeWidgetItem *> newestFirst(m_pending.crbegin(), m_pending.crend());
    m_pending.clear();
    m_list->insertTopLevelItems(0, newestFirst);
}

bool Calls::SaveEntry(const CallLogEntry &entry)
{
    return m_ring.SaveEntry(entry);
}

// ---- the list ------------------------------------------------------------

void Calls::Load()
{
    // Adds to what the list holds, so callers start from an empty one. The ring applies the filter
    // while it reads, and the Call-IDs, which are not stored, come back from m_callIds by slot.
    auto shown = m_ring.Load([this](const CallLogEntry &e) { return IsFilteredOut(&e); });
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(shown.size()));
    const Now now = ReadNow(std::time(nullptr));
    for (auto &entry : shown) {
        entry->callId = m_callIds.value(entry->key);
        items.append(MakeItem(std::move(entry), now));
    }
    m_list->addTopLevelItems(items);
    SortColumn();
}

// Waiting items are deleted along with the rows. The log itself is not touched, as Add hands each
// new entry to the ring as well.
void Calls::ClearList()
{
    qDeleteAll(std::exchange(m_pending, {}));
    m_list->clear();
}

// The new item lists itself in m_itemsBySlot. It has no owner until the caller puts it into the
// list or m_pending.
QTreeWidgetItem *Calls::MakeItem(std::unique_ptr<CallLogEntry> entry, const Now &now)
{
    auto *item = new CallItem(std::move(entry), m_itemsBySlot);
    SetColumns(item, now);
    return item;
}

void Calls::SetColumns(QTreeWidgetItem *item, const Now &now)
{
    const CallLogEntry *e = ItemEntry(item);
    // The last column first: the item sizes its columns once, not per column.
    item->setText(4, e->info);
    item->setText(3, FormatDuration(e->duration));
    item->setText(2, formatTime(e->time, now));
    // The raw seconds go beside the text, whose form changes with the day and does not follow the
    // order of time.
    item->setData(2, CListCtrl_SortItemsEx::TimeRole, e->time);
    item->setText(1, e->number);
    item->setText(0, e->name);
    item->setIcon(0, listsHost().CallTypeIcon(e->type));
}

void Calls::InsertEntry(std::unique_ptr<CallLogEntry> entry, int position, const Now &now)
{
    // An entry the filter hides gets no item and is dropped here; the caller writes its own copy
    // to the ring.
    if (IsFilteredOut(entry.get()))
        return;
    QTreeWidgetItem *item = MakeItem(std::move(entry), now);
    if (position == 0 && !m_list->isVisible()) {
        m_pending.append(item);
        return;
    }
    // Older waiting rows go in first, so that a new one at position 0 lands above them.
    InsertPending();
    m_list->insertTopLevelItem(position, item);
}

// Without a filter text everything stays. Otherwise name or number must contain it, in any case of
// letters: "ann" keeps "Joanna". A null entry counts as filtered out while a text is set.
bool Calls::IsFilteredOut(const CallLogEntry *entry) const
{
    const QString filter = m_filter->text();
    if (filter.isEmpty())
        return false;
    if (!entry)
        return true;
    const QString f = filter.toLower();
    return !entry->name.toLower().contains(f) && !entry->number.toLower().contains(f);
}

// The ring is read again, since entries hidden by the old text are not in the list.
void Calls::OnFilterChange()
{
    ClearList();
    Load();
}

// Clearing emits textChanged, which runs OnFilterChange at once: all items are deleted and made
// anew, so pointers to items or entries from before are invalid.
void Calls::ClearFilter()
{
    if (!m_filter->text().isEmpty())
        m_filter->clear();
}

QString Calls::FormatTime(qint32 time, const QDateTime &now)
{
    return formatTime(time, ReadNow(static_cast<std::time_t>(now.toSecsSinceEpoch())));
}

Calls::Now Calls::ReadNow(std::time_t time)
{
    return {time, LocalTime(time)};
}

// Gives the time alone for a call of today (%X) and date with time for others (%c), in the form of
// the C locale.
QString Calls::formatTime(qint32 time, const Now &now)
{
    const std::tm &today = now.local;
    if (m_lastDay == 0)
        m_lastDay = today.tm_mday;
    // A new call's entry is stamped with the clock of the change itself.
    const std::time_t at = static_cast<std::time_t>(time);
    const std::tm when = at == now.time ? today : LocalTime(at);
    const bool sameDay =
        when.tm_year == today.tm_year && when.tm_mon == today.tm_mon && when.tm_mday == today.tm_mday;
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof(buffer), sameDay ? "%X" : "%c", &when);
    return QString::fromLocal8Bit(buffer, static_cast<qsizetype>(n));
}

void Calls::RefreshTimesOnDayChange(const QDateTime &now)
{
    refreshTimes(ReadNow(static_cast<std::time_t>(now.toSecsSinceEpoch())));
}

// m_lastDay holds the day of the month the rows were formatted for. When it goes from 14 to 15,
// yesterday's calls change from time alone to date and time; on the same day nothing is touched.
void Calls::refreshTimes(const Now &now)
{
    const int day = now.local.tm_mday;
    if (m_lastDay == 0 || m_lastDay == day)
        return;
    m_lastDay = day;
    InsertPending();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        item->setText(2, formatTime(ItemEntry(item)->time, now));
    }
}

void Calls::SetSort(int column, bool ascending)
{
    m_list->SetSortedColumn(column);
    m_list->SetSortAscending(ascending);
}

int Calls::sortColumn() const
{
    return m_list->SortedColumn();
}

bool Calls::sortAscending() const
{
    return m_list->SortAscending();
}

// Waiting rows go in first so that they are sorted too. A negative column means no sorting, and
// the rows stay as they are.
void Calls::SortColumn()
{
    InsertPending();
    const int column = m_list->SortedColumn();
    if (column < 0)
        return;
    if (m_list->SortColumn(column, m_list->SortAscending()))
        m_list->ShowSortArrow(column, m_list->SortAscending());
}

void Calls::OnHeaderResized(int column, int, int newSize)
{
    if (column < 0 || column >= kColumns)
        return;
    listsHost().SetColumnWidth(QStringLiteral("callsWidth%1").arg(column), newSize);
    listsHost().RestartSaveTimer();
}

// The topmost selected row, whatever order the rows were selected in; null without a selection.
QTreeWidgetItem *Calls::FirstSelected() const
{
    InsertPending();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->isSelected())
            return m_list->topLevelItem(i);
    }
    return nullptr;
}

// ---- commands -------------------------------------------------------------

void Calls::DefaultAction()
{
    // Without a setting, single mode places a call and otherwise the messages open. A set value
    // other than "call" or "video" means a message, unless messaging is off.
    ListsHost &host = listsHost();
    const QString action = host.DefaultAction();
    if (action.isEmpty())
        Action(host.SingleMode(), false);
    else if (action == u"call")
        Action(true, false);
    else if (action == u"video")
        Action(true, true);
    else if (!host.DisableMessaging())
        Action(false, false);
}

void Calls::Action(bool call, bool video)
{
    ListsHost &host = listsHost();
    // In single mode, with a call running, the first tab is brought up and no other call is
    // started.
    if (call && host.SingleMode() && host.CountActiveCalls() > 0) {
        host.SelectTab(0);
        return;
    }
    const CallLogEntry *e = ItemEntry(FirstSelected());
    if (!e)
        return;
    const bool unchanged = e->type != CallLogEntry::Outgoing;
    if (call)
        host.PlaceCall(e->number, video, e->name, unchanged);
    else
        host.OpenMessagesTab(e->number, e->name, unchanged);
}

void Calls::OnAddContact()
{
    const CallLogEntry *e = ItemEntry(FirstSelected());
    if (!m_contacts || !e)
        return;
    // OnAdd opens the editor with an empty contact, so the call's number and name are loaded after
    // it.
    m_contacts->OnAdd();
    Contact c;
    c.number = e->number;
    c.name = e->name;
    m_contacts->editor()->Load(c);
}

void Calls::OnCopy()
{
    if (const CallLogEntry *e = ItemEntry(FirstSelected()))
        CopyTextToClipboard(e->number);
}

void Calls::OnDelete()
{
    while (QTreeWidgetItem *item = FirstSelected()) {
        CallLogEntry *e = ItemEntry(item);
        // An empty number makes SaveEntry store "null", so the slot stays part of the ring and
        // Load skips it.
        e->number.clear();
        SaveEntry(*e); // nothing when a newer call has taken the slot
        delete item;
    }
}

void Calls::OnExport()
{
    bool xml = false;
    const QString path = listsHost().ChooseSaveFile(QStringLiteral("Calls"), &xml);
    if (!path.isEmpty())
        ExportFile(path, xml);
}

bool Calls::ExportFile(const QString &path, bool xml)
{
    // The filter goes first because clearing it replaces the items; then the waiting rows are
    // added, and only then are the entry pointers collected, which belong to the items.
    ClearFilter();
    InsertPending();
    QList<const CallLogEntry *> entries;
    entries.reserve(m_list->topLevelItemCount());
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        entries.append(ItemEntry(m_list->topLevelItem(i)));
    QString error;
    QString target;
    bool ok;
    if (xml) {
        target = WithSuffix(path, QStringLiteral("xml"));
        ok = WriteFileReplacing(target, CallsXmlBytes(entries), &error);
    } else {
        target = WithSuffix(path, QStringLiteral("csv"));
        QList<QStringList> rows{CallCsvHeader()};
        for (const CallLogEntry *e : entries)
            rows.append(CallCsvRow(*e));
        ok = WriteFileReplacing(target, CsvFileBytes(rows), &error);
    }
    if (!ok)
        listsHost().ShowMessage(Tr("Unable to export to %1: %2").arg(target, error));
    return ok;
}

// The caller owns the menu. Actions are greyed first and removed last, as the code in between
// still uses the pointers to video and message.
std::unique_ptr<QMenu> Calls::BuildContextMenu()
{
    ListsHost &host = listsHost();
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&menu](const QString &text, int id) {
        QAction *a = menu->addAction(text);
        a->setData(id);
        return a;
    };
    QAction *call = add(Tr("Call"), kCmdCall);
    QAction *video = add(Tr("Video Call"), kCmdVideoCall);
    QAction *message = add(Tr("Message"), kCmdMessage);
    menu->addSeparator();
    QAction *addContact = add(Tr("Add Contact"), kCmdAdd);
    QAction *copy = add(Tr("Copy"), kCmdCopy);
    QAction *del = add(Tr("Delete"), kCmdDelete);
    connect(call, &QAction::triggered, this, [this] { Action(true, false); });
    connect(video, &QAction::triggered, this, [this] { Action(true, true); });
    // The setting is asked again when the action is chosen, since it may change while the menu is
    // open.
    connect(message, &QAction::triggered, this, [this] {
        if (!listsHost().DisableMessaging())
            Action(false, false);
    });
    connect(addContact, &QAction::triggered, this, &Calls::OnAddContact);
    connect(copy, &QAction::triggered, this, &Calls::OnCopy);
    connect(del, &QAction::triggered, this, &Calls::OnDelete);

    InsertPending();
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    const CallLogEntry *first = ItemEntry(FirstSelected());
    addContact->setEnabled(first && !(m_contacts && m_contacts->FindByNumber(first->number, false)));
    if (selected.isEmpty()) {
        for (QAction *a : {call, video, message, copy, del})
            a->setEnabled(false);
    } else if (selected.size() > 1) {
        // Copy and Delete stay for several rows: Delete takes them all, Copy the topmost.
        for (QAction *a : {call, video, message, addContact})
            a->setEnabled(false);
    }
    menu->addSeparator();
    QAction *exportAction = add(Tr("Export"), kCmdExport);
    connect(exportAction, &QAction::triggered, this, &Calls::OnExport);
    if (host.DisableVideo()) {
        menu->removeAction(video);
        delete video;
    }
    if (host.DisableMessaging()) {
        menu->removeAction(message);
        delete message;
    }
    return menu;
}

void Calls::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint at;
    // From the keyboard the menu opens at the first selected row, or near the page's corner
    // without one; the mouse position plays no part.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (QTreeWidgetItem *item = FirstSelected())
            at = m_list->viewport()->mapToGlobal(m_list->visualItemRect(item).topLeft()) + QPoint(40, 8);
        else
            at = mapToGlobal(QPoint(-1, -1)) + QPoint(10, 26);
    } else {
        if (!rect().contains(mapFromGlobal(event->globalPos())))
            return;
        at = event->globalPos();
    }
    BuildContextMenu()->exec(at);
}

bool Calls::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Show)
        InsertPending();
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (watched == m_filter && key == Qt::Key_Escape) {
        ClearFilter();
        return true;
    }
    if (watched == m_list) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (FirstSelected())
                DefaultAction();
            return true;
        case Qt::Key_Escape:
            listsHost().HideMainWindow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
