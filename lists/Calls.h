#pragma once

#include <ctime>
#include <memory>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "lists/CallLogEntry.h"
#include "lists/CallLogRing.h"

class Contacts;
class QLabel;
class QLineEdit;
class QMenu;
class CListCtrl_SortItemsEx;
class QTreeWidgetItem;

// The "Logs" tab: past calls, newest first, stored one by one in the ini
// ring. Lives on the user-interface thread; each change is written at once.
class Calls final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Calls)

public:
    static constexpr int kDayChangeMs = 300000;

    explicit Calls(QWidget *parent = nullptr);
    ~Calls() override;

    // The three operations through which calls enter the log.
    void Add(const QString &address, const QString &name, int type, const QString &callId);
    void SetDuration(int seconds, const QString &callId);
    void SetInfo(const QString &info, const QString &callId);

    // The contacts page, for "Add Contact" and for its greyed state.
    void SetContactsPage(Contacts *contacts) { m_contacts = contacts; }

    void Load();
    void ClearList();
    int FindEntryByCallId(const QString &callId);
    bool IsFilteredOut(const CallLogEntry *entry = nullptr) const;
    void RefreshTimesOnDayChange(const QDateTime &now = QDateTime::currentDateTime());
    QString FormatTime(qint32 time, const QDateTime &now = QDateTime::currentDateTime());

    void SetSort(int column, bool ascending);
    void SortColumn();
    int sortColumn() const;
    bool sortAscending() const;

    void DefaultAction();
    void Action(bool call, bool video);
    void OnAddContact();
    void OnCopy();
    void OnDelete();
    void OnExport();
    // Writes the export of the whole log; false (and the user is told) when it could not.
    bool ExportFile(const QString &path, bool xml);
    std::unique_ptr<QMenu> BuildContextMenu();

    // The list with every entry in it (entries kept back while it was hidden too).
    CListCtrl_SortItemsEx *list() const
    {
        InsertPending();
        return m_list;
    }
    QLineEdit *filterEdit() const { return m_filter; }
    CallLogRing &ring() { return m_ring; }
    static CallLogEntry *ItemEntry(const QTreeWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void OnFilterChange();
    void OnHeaderResized(int column, int oldSize, int newSize);
    // The clock read once for a whole change, with its local date: both
    // cost, and a change formats every time it shows against the same day.
    struct Now
    {
        std::time_t time;
        std::tm local;
    };
    static Now ReadNow(std::time_t time);
    void InsertEntry(std::unique_ptr<CallLogEntry> entry, int position, const Now &now);
    QTreeWidgetItem *MakeItem(std::unique_ptr<CallLogEntry> entry, const Now &now);
    void SetColumns(QTreeWidgetItem *item, const Now &now);
    void refreshTimes(const Now &now);
    QString formatTime(qint32 time, const Now &now);
    void ClearFilter();
    QTreeWidgetItem *FindItemByCallId(const QString &callId);
    void InsertPending() const;
    bool SaveEntry(const CallLogEntry &entry);
    QTreeWidgetItem *FirstSelected() const;

    CallLogRing m_ring;
    // SIP Call-IDs of the calls of this run by slot: the stored form has none,
    // and a rebuilt list must still find the entry of a call in progress.
    QHash<int, QString> m_callIds;
    // The other way round: a Call-ID not in here has no entry, and the search
    // across the whole log for it is skipped.
    QHash<QString, int> m_keysByCallId;
    // The list's items by their slot (each item keeps its own place here).
    QHash<int, QTreeWidgetItem *> m_itemsBySlot;
    // New entries, oldest first, made while the list was hidden: they go in
    // together once it shows or is read, as each row inserted on its own
    // keeps the view and its selection up to date for nobody.
    mutable QList<QTreeWidgetItem *> m_pending;
    CListCtrl_SortItemsEx *m_list = nullptr;
    QLineEdit *m_filter = nullptr;
    QLabel *m_searchIcon = nullptr;
    Contacts *m_contacts = nullptr;
    QTimer m_dayTimer;
    int m_lastDay = 0;
    static constexpr int kColumns = 5;
    static constexpr int kDefaultWidths[kColumns] = {160, 100, 135, 70, 120};
};
