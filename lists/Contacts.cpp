/*
 * Keeps the phone book in memory, in Contacts.xml and as rows of a list. m_contactList owns the
 * records; rows hold bare pointers to them, and m_items leads from a record to its row, which a
 * filter may have taken away. Edits go through AddOrUpdate and Merge to UpdateFields, which
 * changes record, row and presence subscription together, and Save then writes the file. Save goes
 * by the rows, so it clears the filter first. Clearing a filter replaces all rows, so no item
 * pointer may be kept across it.
 */
#include "lists/Contacts.h"

#include <algorithm>

#include <QAbstractItemModel>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMultiHash>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/Presence.h"
#include "lists/KeyedSortList.h"
#include "ui/CListCtrl_SortItemsEx.h"
#include "ui/Clipboard.h"
#include "lists/AddDlg.h"
#include "lists/ContactsFile.h"
#include "lists/ListsHost.h"
#include "lists/ListsIni.h"
#include "lists/SearchIcon.h"

namespace {

// The record's address and the number of the image shown, both kept at column 0.
constexpr int kContactRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

enum Command {
    kCmdAdd = 32775,
    kCmdCall = 32777,
    kCmdCallPickup = 32778,
    kCmdMessage = 32779,
    kCmdCopy = 32781,
    kCmdDelete = 32782,
    kCmdEdit = 32783,
    kCmdVideoCall = 32790,
    kCmdImport = 32801,
    kCmdExport = 32804,
    kCmdCallPhone = 32810,
    kCmdCallMobile = 32811,
};

const QString kContactsFile = QStringLiteral("Contacts.xml");
const QString kLegacySection = QStringLiteral("Contacts");

// A null list lets every field take part; otherwise only the fields it names do.
bool TakesPart(const QStringList *fields, QLatin1String name)
{
    return !fields || fields->contains(name);
}

QString Tr(const char *text)
{
    return listsHost().Translate(QString::fromLatin1(text));
}

QString WithSuffix(const QString &path, const QString &suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + u'.' + suffix : path;
}

} // namespace

Contacts::Contacts(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(Tr("Contacts"));
    m_list = new KeyedSortList(-1, true, this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({Tr("Name"), Tr("Number"), Tr("Info")});
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(false);
    const int defaults[] = {160, 100, 120};
    for (int i = 0; i < 3; ++i) {
        const int stored = listsHost().ColumnWidth(QStringLiteral("contactsWidth%1").arg(i));
        // Set before sectionResized is connected, so that restoring a width is not stored as a
        // resize.
        m_list->setColumnWidth(i, stored > 0 ? stored : defaults[i]);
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
    connect(m_filter, &QLineEdit::textChanged, this, &Contacts::OnFilterChange);
    connect(m_list->header(), &QHeaderView::sectionResized, this, &Contacts::OnHeaderResized);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { DefaultAction(m_list->indexOfTopLevelItem(item)); });
    m_blinkTimer.setInterval(kBlinkMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, &Contacts::OnBlinkTimer);

    m_editor = new AddDlg(this);
    // Load comes last: it reads the filter, fills the list and can end in Save.
    Load();
}

Contacts::~Contacts()
{
    // Items point at the contacts: take them down first.
    m_items.clear();
    m_list->clear();
}

QString Contacts::contactsPath() const
{
    const QString folder = listsHost().DataFolder();
    return folder.isEmpty() ? kContactsFile : QDir(folder).filePath(kContactsFile);
}

// ---- phone book ---------------------------------------------------------

void Contacts::ParseLegacyEntry(const QString &value, Contact &contact)
{
    ParseLegacyContactEntry(value, contact);
}

bool Contacts::PrepareContact(Contact &contact)
{
    return PrepareContactRecord(contact);
}

void Contacts::Load()
{
    m_loading = true;
    const QString path = contactsPath();
    QList<Contact> read;
    // Contacts.xml wins when it exists; the ini section is read only without it.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            file.close();
            if (!ReadContactsXml(bytes, read)) {
                // The next save rewrites the file: keep what could not be read.
                WriteFileReplacing(path + QStringLiteral(".bad"), bytes, nullptr, true);
                read.clear();
            }
        } else {
            // A file that cannot even be opened is moved aside the same way
            // before anything replaces it.
            QFile::remove(path + QStringLiteral(".bad"));
            QFile::rename(path, path + QStringLiteral(".bad"));
        }
        for (const Contact &c : read) {
            // addDirectly skips the search for an equal number: no rows are made while loading,
            // and two contacts with one number both stay.
            if (!c.number.isEmpty())
                AddOrUpdate(c, false, true, nullptr, QString(), false);
        }
    } else {
        ListsIni &ini = listsIni();
        // The entries are numbered from 0 without gaps, so the first missing or empty one ends
        // them.
        for (int i = 0;; ++i) {
            const std::optional<QString> value = ini.Read(kLegacySection, QString::number(i));
            if (!value || value->isEmpty())
                break;
            Contact c;
            ParseLegacyEntry(*value, c);
            AddOrUpdate(c, false, true, nullptr, QString(), false);
        }
    }
    m_loading = false;
    // Items were held back while loading: show them all at once.
    QList<Contact *> shown;
    shown.reserve(static_cast<qsizetype>(m_contactList.size()));
    // Backwards, as InsertListItem puts each new contact at row 0: the record added last is
    // uppermost.
    for (auto it = m_contactList.rbegin(); it != m_contactList.rend(); ++it) {
        if (!IsFilteredOut(it->get()))
            shown.append(it->get());
    }
    FillList(shown);
    // Asked again rather than remembered: a file that could not be opened has been renamed by now,
    // and a new one is written in that case too. If the rename failed, the file still exists and
    // is left alone.
    if (!QFileInfo::exists(path)) {
        // The legacy section goes only once the file that replaces it is safe.
        if (Save())
            listsIni().RemoveSection(kLegacySection);
    }
}

// Takes its own copy of the list in order to reorder it. Rows are added to those present, so
// callers start from an empty list.
void Contacts::FillList(QList<Contact *> contacts)
{
    // The same order as a sort of the filled list, reached on the records'
    // own texts: much cheaper than comparing list items for 10 000 contacts.
    const int column = m_list->SortedColumn();
    if (column >= 0) {
        const bool ascending = m_list->SortAscending();
        std::vector<std::pair<QString, Contact *>> keyed;
        // Each key is made once per contact, not once per comparison, which spares repeated
        // translation of column 2; only the first 255 characters count.
        keyed.reserve(static_cast<size_t>(contacts.size()));
        for (Contact *c : contacts) {
            QString key = column == 0 ? c->name : column == 1 ? c->number
                          : column == 2 ? listsHost().Translate(c->info) : QString();
            keyed.emplace_back(key.left(255), c);
        }
        // Starred contacts come first in both directions; descending swaps the two keys. Equal
        // keys outside column 0 fall back to the name, which rises in both directions, and what is
        // still equal keeps its order. Sorted by number, a starred "200" stands before an
        // unstarred "100".
        std::stable_sort(keyed.begin(), keyed.end(), [column, ascending](const auto &a, const auto &b) {
            if (a.second->starred != b.second->starred)
                return a.second->starred;
            const int c = ascending ? a.first.compare(b.first) : b.first.compare(a.first);
            if (c != 0)
                return c < 0;
            if (column != 0)
                return QStringView(a.second->name).left(255).compare(QStringView(b.second->name).left(255)) < 0;
            return false;
        });
        for (qsizetype i = 0; i < contacts.size(); ++i)
            contacts[i] = keyed[static_cast<size_t>(i)].second;
    }
    QList<QTreeWidgetItem *> items;
    items.reserve(contacts.size());
    for (Contact *c : contacts)
        items.append(MakeItem(c));
    m_list->addTopLevelItems(items);
    if (column >= 0)
        m_list->ShowSortArrow(column, m_list->SortAscending());
}

// Only contacts with a row reach the file, so saving under a filter would drop the hidden ones
// from it. If a filter was set, item pointers taken before the call are invalid after it.
bool Contacts::Save()
{
    ClearFilter();
    QString error;
    if (WriteFileReplacing(contactsPath(), ContactsXmlBytes(ContactsInListOrder()), &error, true))
        return true;
    listsHost().ShowMessage(Tr("Unable to save contacts to %1: %2").arg(contactsPath(), error));
    return false;
}

// Updates the contacts whose number matches, or adds a new one. False means only that
// PrepareContact refused the record; a failed Save tells the user itself and still gives true
// here.
bool Contacts::AddOrUpdate(Contact contact, bool save, bool addDirectly, const QStringList *fields,
                           const QString &oldNumber, bool resort)
{
    if (!PrepareContact(contact))
        return false;
    // The search below goes over rows, so hidden contacts need theirs back first.
    if (save)
        ClearFilter();
    if (!addDirectly) {
        // oldNumber finds a contact whose number is being edited: with oldNumber "100" and number
        // "200", the rows with "100" become "200".
        const QString key = oldNumber.isEmpty() ? contact.number : oldNumber;
        QList<QTreeWidgetItem *> matches;
        for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = m_list->topLevelItem(i);
            if (ItemContact(item)->number == key)
                matches.append(item);
        }
        if (!matches.isEmpty()) {
            bool changed = false;
            // Contacts sharing the number are all updated, and an update that changes nothing
            // still counts as found.
            for (QTreeWidgetItem *item : matches)
                changed |= UpdateFields(item, ItemContact(item), contact, fields);
            if (save && changed)
                Save();
            if (resort && changed)
                SortColumn();
            return true;
        }
    }
    // addDirectly also leaves the new contact unsubscribed; SubscribeAll does that for the whole
    // book.
    AppendContact(contact, !addDirectly);
    if (save)
        Save();
    if (resort)
        SortColumn();
    return true;
}

// Presence is live state and starts afresh, whatever the source carries. The address in raw stays
// valid when m_contactList grows, as the vector moves the owning pointers and not the records.
void Contacts::AppendContact(const Contact &source, bool subscribe)
{
    auto contact = std::make_unique<Contact>();
    static_cast<Contact &>(*contact) = source;
    contact->image = kNoPresence;
    contact->ringing = 0;
    Contact *raw = contact.get();
    m_contactList.push_back(std::move(contact));
    if (!m_loading)
        InsertListItem(raw, subscribe);
}

// Brings one record and its row up to date and says whether anything differed. Needs an empty
// filter on entry: ResetPresence clears it, which would delete item while it is still in use.
bool Contacts::UpdateFields(QTreeWidgetItem *item, Contact *contact, const Contact &source,
                            const QStringList *fields)
{
    bool changed = false;
    if (TakesPart(fields, QLatin1String("name")) && contact->name != source.name) {
        contact->name = source.name;
        item->setText(0, contact->name);
        changed = true;
    }
    if (TakesPart(fields, QLatin1String("number")) && contact->number != source.number) {
        // The old number is unsubscribed while the record still has it, then the new one is
        // subscribed. presence is settled here, so the block for it at the end finds no difference
        // and does not subscribe a second time.
        const bool wasWatched = contact->presence;
        if (contact->presence) {
            contact->presence = false;
            UnsubscribeBuddy(contact->number);
            ResetPresence(contact);
        }
        contact->number = source.number;
        item->setText(1, contact->number);
        contact->presence = TakesPart(fields, QLatin1String("presence")) ? source.presence : wasWatched;
        if (contact->presence)
            SubscribeBuddy(contact->number);
        changed = true;
    }
    const struct
    {
        const char *name;
        QString Contact::*field;
    } texts[] = {
        {"firstname", &Contact::firstname}, {"lastname", &Contact::lastname}, {"phone", &Contact::phone},
        {"mobile", &Contact::mobile},       {"email", &Contact::email},       {"address", &Contact::address},
        {"city", &Contact::city},           {"state", &Contact::state},       {"zip", &Contact::zip},
        {"comment", &Contact::comment},     {"id", &Contact::id},
    };
    for (const auto &t : texts) {
        if (TakesPart(fields, QLatin1String(t.name)) && contact->*t.field != source.*t.field) {
            contact->*t.field = source.*t.field;
            changed = true;
        }
    }
    // For a watched contact info holds the note that came with its presence; a text from the
    // source fills it only while it is empty.
    if (TakesPart(fields, QLatin1String("info")) && (!contact->presence || contact->info.isEmpty())
        && contact->info != source.info) {
        contact->info = source.info;
        item->setText(2, listsHost().Translate(contact->info));
        changed = true;
    }
    if (TakesPart(fields, QLatin1String("starred")) && contact->starred != source.starred) {
        contact->starred = source.starred;
        item->setData(0, CListCtrl_SortItemsEx::StarredRole, contact->starred);
        // The starred form of an image is 7 further on: image 3 with a star is shown as 10.
        SetItemImage(item, contact->image + (contact->starred ? 7 : 0));
        changed = true;
    }
    if (TakesPart(fields, QLatin1String("presence")) && contact->presence != source.presence) {
        contact->presence = source.presence;
        if (contact->presence) {
            SubscribeBuddy(contact->number);
        } else {
            UnsubscribeBuddy(contact->number);
            ResetPresence(contact);
        }
        changed = true;
    }
    return changed;
}

// Ends the subscription and frees the record, so contact must not be used afterwards. The row is
// not deleted here; that is left to the callers.
void Contacts::DeleteContact(Contact *contact)
{
    if (contact->presence) {
        contact->presence = false;
        UnsubscribeBuddy(contact->number);
        ResetPresence(contact);
    }
    m_items.remove(contact);
    const auto it = std::find_if(m_contactList.begin(), m_contactList.end(),
                                 [contact](const std::unique_ptr<Contact> &c) { return c.get() == contact; });
    if (it != m_contactList.end())
        m_contactList.erase(it);
}

// False means that ReadContactsCsvFile failed. Unrecognized content is reported to the user and
// still gives true, so a caller has to look at records as well.
bool Contacts::ParseCsv(const QString &path, QList<ContactWithFields> &records, bool directory)
{
    bool recognized = true;
    if (!ReadContactsCsvFile(path, directory, records, &recognized))
        return false;
    if (!recognized)
        listsHost().ShowMessage(Tr("The received data cannot be recognized"));
    return true;
}

// A match needs both number and name. In directory mode, contacts marked as directory that no
// record matches are deleted, while the others stay. Sorting is left to the caller.
void Contacts::Merge(QList<ContactWithFields> &records, bool directoryMode)
{
    ClearFilter();
    // Records by number and name, so each contact finds its matches at once;
    // a contact is still updated by its records in their order.
    QMultiHash<QString, qsizetype> byKey;
    // The line break keeps number and name apart: without it "12" with "3" and "1" with "23" would
    // share a key.
    for (qsizetype i = 0; i < records.size(); ++i)
        byKey.insert(records[i].number + u'\n' + records[i].name, i);
    bool changed = false;
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        items.append(m_list->topLevelItem(i));
    for (QTreeWidgetItem *item : items) {
        Contact *contact = ItemContact(item);
        QList<qsizetype> hits = byKey.values(contact->number + u'\n' + contact->name);
        // values() gives the record inserted last first; in rising order the last record has the
        // final word.
        std::sort(hits.begin(), hits.end());
        for (const qsizetype r : hits) {
            records[r].matched = true;
            changed |= UpdateFields(item, contact, records[r], &records[r].fields);
        }
        if (directoryMode && contact->directory && hits.isEmpty()) {
            delete item;
            DeleteContact(contact);
            changed = true;
        }
    }
    // New contacts go on top of the list, the last one uppermost as one by
    // one they would: in one insertion, which costs the list one change
    // instead of one per contact (a directory may bring thousands).
    QList<QTreeWidgetItem *> added;
    QList<Contact *> watched;
    for (ContactWithFields &record : records) {
        // matched is set only against contacts that were there before, so two equal new records
        // both go in.
        if (record.matched)
            continue;
        auto contact = std::make_unique<Contact>();
        static_cast<Contact &>(*contact) = record;
        contact->image = kNoPresence;
        contact->ringing = 0;
        Contact *raw = contact.get();
        m_contactList.push_back(std::move(contact));
        added.append(MakeItem(raw));
        if (raw->presence)
            watched.append(raw);
        changed = true;
    }
    std::reverse(added.begin(), added.end());
    m_list->insertTopLevelItems(0, added);
    for (Contact *c : watched)
        SubscribeBuddy(c->number);
    if (changed)
        Save();
}

void Contacts::ImportFile(const QString &path)
{
    ClearFilter();
    QList<ContactWithFields> records;
    if (ParseCsv(path, records, false) && !records.isEmpty()) {
        Merge(records, false);
        SortColumn();
    }
}

// XML is a copy of the stored file, byte for byte; CSV is built from the rows, for which the
// filter has to go first.
bool Contacts::ExportFile(const QString &path, bool xml)
{
    QString error;
    QString target;
    bool ok = false;
    if (xml) {
        target = WithSuffix(path, QStringLiteral("xml"));
        QFile stored(contactsPath());
        if (stored.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = stored.readAll();
            // readAll gives what it got even when reading broke off, so the error state is asked
            // for before anything is written.
            ok = stored.error() == QFileDevice::NoError && WriteFileReplacing(target, bytes, &error);
        } else {
            error = stored.errorString();
        }
    } else {
        ClearFilter();
        target = WithSuffix(path, QStringLiteral("csv"));
        QList<QStringList> rows{ContactCsvHeader()};
        for (const Contact *c : ContactsInListOrder())
            rows.append(ContactCsvRow(*c));
        ok = WriteFileReplacing(target, CsvFileBytes(rows), &error);
    }
    if (!ok)
        listsHost().ShowMessage(Tr("Unable to export to %1: %2").arg(target, error));
    return ok;
}

// ---- lookups and presence ----------------------------------------------

Contact *Contacts::FindByNumber(const QString &text, bool presenceOnly) const
{
    // Without presenceOnly the stored number must equal the text as it stands. With it, only
    // watched contacts count, and the number is turned into its dial string first. The first match
    // in m_contactList wins.
    for (const auto &c : m_contactList) {
        if (!presenceOnly) {
            if (c->number == text)
                return c.get();
        } else if (c->presence && listsHost().PrepareDialString(c->number, false) == text) {
            return c.get();
        }
    }
    return nullptr;
}

// An exact match with a name ends the search; a match at the end of the text is only remembered,
// and a later one replaces it.
QString Contacts::LookupName(const QString &text) const
{
    QString partial;
    for (const auto &c : m_contactList) {
        const QString key = listsHost().UserOrHost(listsHost().PrepareDialString(c->number, true));
        if (text == key)
            return c->name.isEmpty() ? partial : c->name;
        // Allows for a prefix of up to three characters: "5551234" is found in "+15551234" at 2
        // and accepted, but in "00015551234" it begins at 4 and is not. Keys under four characters
        // would match too many numbers.
        if (key.size() >= 4) {
            const qsizetype at = text.indexOf(key);
            if (at >= 0 && at <= 3 && at + key.size() == text.size())
                partial = c->name;
        }
    }
    return partial;
}

// Goes over the records, so contacts hidden by a filter are subscribed too.
void Contacts::SubscribeAll()
{
    for (const auto &c : m_contactList) {
        if (c->presence)
            SubscribeBuddy(c->number);
    }
}

// Null resets all contacts. The filter goes first, so that each of them has a row to reset.
void Contacts::ResetPresence(Contact *contact)
{
    ClearFilter();
    const auto reset = [this](Contact *c, QTreeWidgetItem *item) {
        // With any image but kNoPresence, info is the note that came with the presence and goes
        // with it; otherwise the text stays. The test therefore has to come before image is
        // overwritten.
        if (c->image != kNoPresence) {
            c->info.clear();
            item->setText(2, QString());
        }
        c->image = kNoPresence;
        c->ringing = 0;
        SetItemImage(item, c->starred ? kNoPresence + 7 : kNoPresence);
    };
    if (contact) {
        if (QTreeWidgetItem *item = m_items.value(contact))
            reset(contact, item);
        return;
    }
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        reset(ItemContact(item), item);
    }
}

// byNumber compares the numbers as stored and includes contacts not watched; otherwise only
// watched contacts are compared, by their dial string. Several contacts may share the key, and all
// of them are updated.
void Contacts::PresenceUpdate(const QString &key, int image, bool ringing, const QString &note, bool byNumber)
{
    bool anyRinging = false;
    for (const auto &c : m_contactList) {
        if (!byNumber && !c->presence)
            continue;
        const QString own = byNumber ? c->number : listsHost().PrepareDialString(c->number, false);
        if (own != key)
            continue;
        ShowPresence(c.get(), image, ringing, note);
        anyRinging |= ringing;
    }
    if (anyRinging)
        StartBlinking();
}

void Contacts::PresenceUpdateByNumbers(const QList<Prensence> &entries)
{
    // The table is built once, so that many entries do not each walk the whole book.
    QMultiHash<QString, Contact *> byNumber;
    byNumber.reserve(static_cast<qsizetype>(m_contactList.size()));
    for (const auto &c : m_contactList)
        byNumber.insert(c->number, c.get());
    bool anyRinging = false;
    bool any = false;
    // One change of the whole list for the view, not three per entry.
    QAbstractItemModel *model = m_list->model();
    // The previous state is kept and put back, in case the signals were blocked already. Rows must
    // not be added or removed in this stretch, as the view would not be told.
    const bool wasBlocked = model->blockSignals(true);
    for (const Prensence &e : entries) {
        for (auto it = byNumber.constFind(e.number); it != byNumber.cend() && it.key() == e.number; ++it) {
            ShowPresence(*it, e.status, e.ringing, e.note);
            anyRinging |= e.ringing;
            any = true;
        }
    }
    model->blockSignals(wasBlocked);
    if (any && model->rowCount() > 0)
        emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
    if (anyRinging)
        StartBlinking();
}

// The record is changed even when the filter hides its row; MakeItem takes image and info from it
// when the row comes back. The note is kept untranslated and translated only for display.
void Contacts::ShowPresence(Contact *c, int image, bool ringing, const QString &note)
{
    c->ringing = ringing ? 1 : 0;
    c->image = image;
    c->info = note;
    if (QTreeWidgetItem *item = m_items.value(c)) {
        SetItemImage(item, image + (c->starred ? 7 : 0));
        item->setText(2, listsHost().Translate(note));
    }
}

void Contacts::StartBlinking()
{
    // A timer already running finds the newly ringing contact by itself at its next tick.
    if (m_blinkTimer.isActive())
        return;
    m_blinkPhase = false;
    // Started before the direct call, which returns at once without a running timer; that call
    // shows the first change without waiting a whole interval.
    m_blinkTimer.start();
    OnBlinkTimer();
}

// Switches each ringing row between image 0 and its own image. A contact that stops ringing gets
// its own image back from ShowPresence or ResetPresence, so it is passed over here.
void Contacts::OnBlinkTimer()
{
    if (!m_blinkTimer.isActive())
        return;
    bool any = false;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        const Contact *c = ItemContact(item);
        if (!c->ringing)
            continue;
        any = true;
        SetItemImage(item, m_blinkPhase ? c->image + (c->starred ? 7 : 0) : 0);
    }
    if (any) {
        m_blinkPhase = !m_blinkPhase;
    } else {
        m_blinkTimer.stop();
        m_blinkPhase = false;
    }
}

// ---- list ----------------------------------------------------------------

Contact *Contacts::ItemContact(const QTreeWidgetItem *item)
{
    return item ? reinterpret_cast<Contact *>(item->data(0, kContactRole).value<quintptr>()) : nullptr;
}

int Contacts::ItemImage(const QTreeWidgetItem *item)
{
    return item->data(0, kImageRole).toInt();
}

// image already includes the 7 for a star. The number is kept beside the icon so that ItemImage
// can give it back.
void Contacts::SetItemImage(QTreeWidgetItem *item, int image)
{
    item->setData(0, kImageRole, image);
    item->setIcon(0, listsHost().PresenceIcon(image));
}

// The row only borrows the record, which must outlive it. m_items learns of the row here, before
// it is in the list.
QTreeWidgetItem *Contacts::MakeItem(Contact *contact)
{
    auto *item = new QTreeWidgetItem({contact->name, contact->number, listsHost().Translate(contact->info)});
    item->setData(0, kContactRole, QVariant::fromValue(reinterpret_cast<quintptr>(contact)));
    item->setData(0, CListCtrl_SortItemsEx::StarredRole, contact->starred);
    SetItemImage(item, contact->image + (contact->starred ? 7 : 0));
    m_items.insert(contact, item);
    return item;
}

void Contacts::InsertListItem(Contact *contact, bool subscribe)
{
    m_list->insertTopLevelItem(0, MakeItem(contact));
    if (subscribe && contact->presence)
        SubscribeBuddy(contact->number);
}

// Name or number must contain the text, in any case of letters; a null contact counts as hidden
// while a text is set.
bool Contacts::IsFilteredOut(const Contact *contact) const
{
    const QString filter = m_filter->text();
    if (filter.isEmpty())
        return false;
    if (!contact)
        return true;
    const QString f = filter.toLower();
    return !contact->name.toLower().contains(f) && !contact->number.toLower().contains(f);
}

// Only the rows are made anew, from records that stay in memory. m_items is emptied along with
// them, as its pointers die with the rows.
void Contacts::OnFilterChange()
{
    m_items.clear();
    m_list->clear();
    QList<Contact *> shown;
    QList<Contact *> watched;
    for (auto it = m_contactList.rbegin(); it != m_contactList.rend(); ++it) {
        Contact *c = it->get();
        if (IsFilteredOut(c))
            continue;
        shown.append(c);
        if (c->presence)
            watched.prepend(c);
    }
    FillList(shown);
    for (Contact *c : watched)
        SubscribeBuddy(c->number);
}

// clear() emits textChanged and so runs OnFilterChange before it returns: all rows are replaced,
// while the records stay where they are.
void Contacts::ClearFilter()
{
    if (!m_filter->text().isEmpty())
        m_filter->clear();
}

void Contacts::SetSort(int column, bool ascending)
{
    m_list->SetSortedColumn(column);
    m_list->SetSortAscending(ascending);
}

int Contacts::sortColumn() const
{
    return m_list->SortedColumn();
}

bool Contacts::sortAscending() const
{
    return m_list->SortAscending();
}

void Contacts::SortColumn()
{
    const int column = m_list->SortedColumn();
    if (column < 0)
        return;
    if (m_list->SortColumn(column, m_list->SortAscending()))
        m_list->ShowSortArrow(column, m_list->SortAscending());
}

void Contacts::OnHeaderResized(int column, int, int newSize)
{
    if (column < 0 || column > 2)
        return;
    listsHost().SetColumnWidth(QStringLiteral("contactsWidth%1").arg(column), newSize);
    listsHost().RestartSaveTimer();
}

QTreeWidgetItem *Contacts::FirstSelected() const
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->isSelected())
            return m_list->topLevelItem(i);
    }
    return nullptr;
}

Contact *Contacts::FirstSelectedContact() const
{
    return ItemContact(FirstSelected());
}

// Leaves out contacts the filter hides; callers that need the whole book clear it first.
QList<const Contact *> Contacts::ContactsInListOrder() const
{
    QList<const Contact *> out;
    out.reserve(m_list->topLevelItemCount());
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        out.append(ItemContact(m_list->topLevelItem(i)));
    return out;
}

// ---- commands -------------------------------------------------------------

void Contacts::Action(bool call, bool video, int which)
{
    ListsHost &host = listsHost();
    if (call && host.SingleMode() && host.CountActiveCalls() > 0) {
        host.SelectTab(0);
        return;
    }
    const Contact *c = FirstSelectedContact();
    if (!c)
        return;
    // which asks for phone with 1 and for mobile with 2; an empty one falls back to number.
    QString number = c->number;
    if (which == 1 && !c->phone.isEmpty())
        number = c->phone;
    else if (which == 2 && !c->mobile.isEmpty())
        number = c->mobile;
    if (call)
        host.PlaceCall(number, video, c->name, false);
    else
        host.OpenMessagesTab(number, c->name, false);
}

void Contacts::DefaultAction(int row)
{
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item)
        return;
    ListsHost &host = listsHost();
    // During a call on the current tab the contact is a target for transfer, whatever the default
    // action is.
    if (host.CurrentTabHasCall()) {
        host.ShowTransferDialog(*ItemContact(item));
        return;
    }
    const QString action = host.DefaultAction();
    if (action.isEmpty())
        Action(host.SingleMode(), false, 0);
    else if (action == u"call")
        OnCall();
    else if (action == u"video")
        OnVideoCall();
    else if (!host.DisableMessaging())
        Action(false, false, 0);
}

void Contacts::OnCall()
{
    Action(true, false, 0);
}

void Contacts::OnVideoCall()
{
    Action(true, true, 0);
}

void Contacts::OnCallPickup()
{
    // ringing is asked again, as it may have ended while the menu was open.
    const Contact *c = FirstSelectedContact();
    if (c && c->ringing)
        listsHost().PickupCall(c->number);
}

void Contacts::OnAdd()
{
    m_editor->show();
    m_editor->raise();
    m_editor->activateWindow();
    m_editor->Load(Contact());
}

// OnAdd loads an empty contact, so the selected one is loaded after it. Without a selection the
// editor stays ready for a new contact.
void Contacts::OnEdit()
{
    const Contact *c = FirstSelectedContact();
    OnAdd();
    if (c)
        m_editor->Load(*c);
}

void Contacts::OnCopy()
{
    if (const Contact *c = FirstSelectedContact())
        CopyTextToClipboard(c->number);
}

void Contacts::OnDelete()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    if (!listsHost().AskYesNo(Tr("Are you sure you want to delete?"), Tr("Delete contact")))
        return;
    // Numbers are noted because ClearFilter may delete the selected rows. Contacts that share one
    // of these numbers go as well, selected or not.
    QSet<QString> numbers;
    for (const QTreeWidgetItem *item : selected)
        numbers.insert(ItemContact(item)->number);
    ClearFilter();
    bool removed = false;
    // From the end, so that deleting a row does not shift those still to come. The record's
    // address is read from the row before the row goes.
    for (int i = m_list->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        Contact *c = ItemContact(item);
        if (!numbers.contains(c->number))
            continue;
        delete item;
        DeleteContact(c);
        removed = true;
    }
    if (removed)
        Save();
}

void Contacts::OnImport()
{
    const QString path = listsHost().ChooseCsvToOpen();
    if (!path.isEmpty())
        ImportFile(path);
}

void Contacts::OnExport()
{
    bool xml = false;
    const QString path = listsHost().ChooseSaveFile(QStringLiteral("Contacts"), &xml);
    if (!path.isEmpty())
        ExportFile(path, xml);
}

std::unique_ptr<QMenu> Contacts::BuildContextMenu()
{
    ListsHost &host = listsHost();
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [this](QMenu *m, const QString &text, int id, void (Contacts::*slot)()) {
        QAction *a = m->addAction(text);
        a->setData(id);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    const Contact *c = FirstSelectedContact();
    QAction *call = add(menu.get(), Tr("Call"), kCmdCall, &Contacts::OnCall);
    QAction *video = add(menu.get(), Tr("Video Call"), kCmdVideoCall, &Contacts::OnVideoCall);
    QAction *message = add(menu.get(), Tr("Message"), kCmdMessage, nullptr);
    connect(message, &QAction::triggered, this, [this] {
        if (!listsHost().DisableMessaging())
            Action(false, false, 0);
    });
    menu->addSeparator();
    add(menu.get(), Tr("Add"), kCmdAdd, &Contacts::OnAdd);
    QAction *edit = add(menu.get(), Tr("Edit"), kCmdEdit, &Contacts::OnEdit);
    QAction *copy = add(menu.get(), Tr("Copy"), kCmdCopy, &Contacts::OnCopy);
    QAction *del = add(menu.get(), Tr("Delete"), kCmdDelete, &Contacts::OnDelete);
    if (!c) {
        for (QAction *a : {call, video, message, copy, edit, del})
            a->setEnabled(false);
    } else {
        // pickup goes above Call and uses it as its anchor, so this comes before the block that
        // may delete call.
        if (c->ringing && host.FeatureCodePickupEnabled()) {
            QAction *pickup = new QAction(Tr("Call Pickup"), menu.get());
            pickup->setData(kCmdCallPickup);
            connect(pickup, &QAction::triggered, this, &Contacts::OnCallPickup);
            menu->insertAction(call, pickup);
            menu->insertSeparator(call);
        }
        // With number "100", phone "200" and mobile "100" this list has two entries, and a submenu
        // takes the place of the plain Call. A single number keeps the plain action.
        QList<std::pair<QString, int>> numbers{{c->number, kCmdCall}};
        if (!c->phone.isEmpty() && c->phone != c->number)
            numbers.append({c->phone, kCmdCallPhone});
        if (!c->mobile.isEmpty() && c->mobile != c->number)
            numbers.append({c->mobile, kCmdCallMobile});
        if (numbers.size() > 1) {
            auto *sub = new QMenu(Tr("Call"), menu.get());
            for (const auto &[text, id] : numbers) {
                QAction *a = sub->addAction(text);
                a->setData(id);
                const int which = id == kCmdCall ? 0 : id == kCmdCallPhone ? 1 : 2;
                connect(a, &QAction::triggered, this, [this, which] { Action(true, false, which); });
            }
            menu->insertMenu(call, sub);
            menu->removeAction(call);
            delete call;
        }
    }
    menu->addSeparator();
    add(menu.get(), Tr("Import"), kCmdImport, &Contacts::OnImport);
    add(menu.get(), Tr("Export"), kCmdExport, &Contacts::OnExport);
    // Removed last, since the greying above still uses these pointers.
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

void Contacts::contextMenuEvent(QContextMenuEvent *event)
{
    QPoint at;
    // From the keyboard the menu opens at the first selected row, or near the corner of the page
    // without one; a click outside the page opens none.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (QTreeWidgetItem *item = FirstSelected())
            at = m_list->viewport()->mapToGlobal(m_list->visualItemRect(item).topLeft()) + QPoint(40, 8);
        else
            at = mapToGlobal(QPoint(-1, -1)) + QPoint(10, 10);
    } else {
        if (!rect().contains(mapFromGlobal(event->globalPos())))
            return;
        at = event->globalPos();
    }
    BuildContextMenu()->exec(at);
}

bool Contacts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Escape in the filter brings all contacts back; in the list it hides the main window. Keys
    // handled here go no further.
    if (watched == m_filter && key == Qt::Key_Escape) {
        ClearFilter();
        return true;
    }
    if (watched == m_list) {
        switch (key) {
        case Qt::Key_Delete:
            OnDelete();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QTreeWidgetItem *item = FirstSelected())
                DefaultAction(m_list->indexOfTopLevelItem(item));
            return true;
        case Qt::Key_Escape:
            listsHost().HideMainWindow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
