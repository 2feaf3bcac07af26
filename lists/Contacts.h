#pragma once

#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "core/Contact.h"
#include "lists/UsersDirectory.h"

class AddDlg;
class QLabel;
class QLineEdit;
class QMenu;
class CListCtrl_SortItemsEx;
class QTreeWidgetItem;

// The "Contacts" tab: the phone book, its list with filter, sort (starred
// first), presence icons and actions, and its file "Contacts.xml". Lives on
// the user-interface thread; every change of the phone book is written at once.
class Contacts final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Contacts)

public:
    static constexpr int kNoPresence = 7;
    static constexpr int kBlinkMs = 500;

    explicit Contacts(QWidget *parent = nullptr);
    ~Contacts() override;

    // Phone book.
    void Load();
    // Writes "Contacts.xml"; false (and the user is told) when it could not.
    bool Save();
    static void ParseLegacyEntry(const QString &value, Contact &contact);
    static bool PrepareContact(Contact &contact);
    bool AddOrUpdate(Contact contact, bool save, bool addDirectly, const QStringList *fields,
                     const QString &oldNumber, bool resort);
    void AppendContact(const Contact &source, bool subscribe);
    bool UpdateFields(QTreeWidgetItem *item, Contact *contact, const Contact &source, const QStringList *fields);
    void DeleteContact(Contact *contact);
    // False when the file cannot be opened; a file without a number column is
    // reported to the user and gives no records.
    bool ParseCsv(const QString &path, QList<ContactWithFields> &records, bool directory);
    void Merge(QList<ContactWithFields> &records, bool directoryMode);
    void ImportFile(const QString &path);
    // Writes the export; false (and the user is told) when it could not.
    bool ExportFile(const QString &path, bool xml);

    // For the other parts.
    Contact *FindByNumber(const QString &text, bool presenceOnly) const;
    QString LookupName(const QString &text) const;
    void SubscribeAll();
    void ResetPresence(Contact *contact = nullptr);
    void PresenceUpdate(const QString &key, int image, bool ringing, const QString &note, bool byNumber);
    // PresenceUpdate by number for each entry in turn, with one look-up table
    // for all of them (a directory may bring thousands).
    void PresenceUpdateByNumbers(const QList<Prensence> &entries);
    void InsertListItem(Contact *contact, bool subscribe);
    bool IsFilteredOut(const Contact *contact = nullptr) const;

    // Sorting by the remembered column and direction.
    void SetSort(int column, bool ascending);
    void SortColumn();
    int sortColumn() const;
    bool sortAscending() const;

    // Page commands.
    void OnAdd();
    void OnEdit();
    void OnCopy();
    void OnDelete();
    void OnCall();
    void OnVideoCall();
    void OnCallPickup();
    void OnImport();
    void OnExport();
    void Action(bool call, bool video, int which);
    void DefaultAction(int row);
    // The context menu as it would show for the current selection.
    std::unique_ptr<QMenu> BuildContextMenu();
    void OnBlinkTimer();

    const std::vector<std::unique_ptr<Contact>> &contactList() const { return m_contactList; }
    CListCtrl_SortItemsEx *list() const { return m_list; }
    QLineEdit *filterEdit() const { return m_filter; }
    AddDlg *editor() const { return m_editor; }
    QString contactsPath() const;
    bool blinking() const { return m_blinkTimer.isActive(); }
    // The image index an item shows (its icon in the presence image list).
    static int ItemImage(const QTreeWidgetItem *item);
    static Contact *ItemContact(const QTreeWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void OnFilterChange();
    void OnHeaderResized(int column, int oldSize, int newSize);
    void SetItemImage(QTreeWidgetItem *item, int image);
    void ShowPresence(Contact *contact, int image, bool ringing, const QString &note);
    void StartBlinking();
    void ClearFilter();
    QTreeWidgetItem *FirstSelected() const;
    Contact *FirstSelectedContact() const;
    QList<const Contact *> ContactsInListOrder() const;
    QTreeWidgetItem *MakeItem(Contact *contact);
    // Fills the emptied list with these contacts, in the remembered sort order.
    void FillList(QList<Contact *> contacts);

    std::vector<std::unique_ptr<Contact>> m_contactList;
    QHash<const Contact *, QTreeWidgetItem *> m_items;
    CListCtrl_SortItemsEx *m_list = nullptr;
    QLineEdit *m_filter = nullptr;
    QLabel *m_searchIcon = nullptr;
    AddDlg *m_editor = nullptr;
    QTimer m_blinkTimer;
    bool m_blinkPhase = false;
    bool m_loading = false;
};
