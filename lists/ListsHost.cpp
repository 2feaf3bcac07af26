/*
 * Supplies what the list pages need from the rest of the program: dial strings, settings, column
 * widths, translations, dialogs and call icons. Pages reach it through listsHost(), which returns
 * the object given to SetListsHost or else a built-in default. The methods here are that default
 * and work on the global settings and the main window.
 */
#include "lists/ListsHost.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "core/LangPack.h"
#include "core/SipUri.h"
#include "engine/DialString.h"
#include "engine/SipAddress.h"
#include "lists/CallLogEntry.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlg.h"
#include "ui/UiText.h"

namespace {

// Not owned: whoever sets it keeps the object alive, and setting null brings the default back.
ListsHost *g_host = nullptr;

// Maps a width's key to the field in theSettings, so a write through the pointer changes the live
// setting. The key must match exactly, including case; an unknown one gives null.
int *WidthField(const QString &key)
{
    struct Entry
    {
        const char16_t *key;
        int SettingsStore::*field;
    };
    static const Entry entries[] = {
        {u"callsWidth0", &SettingsStore::callsWidth0},       {u"callsWidth1", &SettingsStore::callsWidth1},
        {u"callsWidth2", &SettingsStore::callsWidth2},       {u"callsWidth3", &SettingsStore::callsWidth3},
        {u"callsWidth4", &SettingsStore::callsWidth4},       {u"contactsWidth0", &SettingsStore::contactsWidth0},
        {u"contactsWidth1", &SettingsStore::contactsWidth1}, {u"contactsWidth2", &SettingsStore::contactsWidth2},
    };
    for (const Entry &e : entries) {
        if (key == QStringView(e.key))
            return &(theSettings.*e.field);
    }
    return nullptr;
}

// A handset with the mark of the call's kind: an arrow away (outgoing, green),
// an arrow in (incoming, blue), a square (missed red, answered elsewhere orange).
QIcon PaintCallTypeIcon(int type)
{
    static const QColor colours[4] = {QColor(0x2e, 0xa0, 0x43), QColor(0x2b, 0x6c, 0xc4), QColor(0xd0, 0x3b, 0x3b),
                                      QColor(0xe8, 0x8a, 0x17)};
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = colours[type >= 0 && type < 4 ? type : 0];
    QPainterPath handset;
    handset.moveTo(4, 10);
    handset.cubicTo(4, 22, 10, 28, 22, 28);
    handset.lineTo(24, 22);
    handset.lineTo(19, 19);
    handset.lineTo(16, 21);
    handset.cubicTo(13, 19, 12, 18, 10, 15);
    handset.lineTo(12, 12);
    handset.lineTo(9, 7);
    handset.closeSubpath();
    p.fillPath(handset, colour);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Type 0 draws from (18,14) up to (28,4) and type 1 the same line backwards. The two head
    // strokes start at the line's end, each 7 pixels long, one level and one upright.
    if (type == 0 || type == 1) {
        const QPointF from = type == 0 ? QPointF(18, 14) : QPointF(28, 4);
        const QPointF to = type == 0 ? QPointF(28, 4) : QPointF(18, 14);
        p.drawLine(from, to);
        const QPointF head1 = type == 0 ? QPointF(21, 4) : QPointF(18, 7);
        const QPointF head2 = type == 0 ? QPointF(28, 11) : QPointF(25, 14);
        p.drawLine(to, head1);
        p.drawLine(to, head2);
    } else {
        p.fillRect(QRectF(19, 3, 10, 10), colour);
    }
    // Painting has to be finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace

ListsHost &listsHost()
{
    static ListsHost fallback;
    return g_host ? *g_host : fallback;
}

void SetListsHost(ListsHost *host)
{
    g_host = host;
}

// The free function's last argument has the opposite sense of transform, hence the negation. The
// leading :: is needed, since the plain name would find this method.
QString ListsHost::PrepareDialString(const QString &number, bool transform)
{
    return ::PrepareDialString(number, nullptr, !transform);
}

QString ListsHost::UserOrHost(const QString &address)
{
    const SipUriParts parts = SplitSipUri(address);
    return parts.user.isEmpty() ? parts.domain : parts.user;
}

// The account's dialing prefix applies only while an account is selected, that is, with accountId
// above 0; otherwise an empty prefix is passed.
QString ListsHost::CallNumber(const QString &address)
{
    const SipUriParts parts = SplitSipUri(address);
    const QString domain = CurrentAccountDomain();
    const QString prefix = theSettings.accountId > 0 ? theSettings.account.dialingPrefix.value() : QString();
    return CallNumberFromParts(parts.user, parts.domain, parts.parameters, parts.trailer, domain, prefix);
}

QString ListsHost::DefaultAction()
{
    return theSettings.defaultAction;
}

bool ListsHost::SingleMode()
{
    return theSettings.singleMode;
}

bool ListsHost::DisableMessaging()
{
    return theSettings.disableMessaging;
}

bool ListsHost::DisableVideo()
{
    return theSettings.disableVideo;
}

bool ListsHost::FeatureCodePickupEnabled()
{
    return theSettings.enableFeatureCodeCP && !theSettings.featureCodeCP.isEmpty();
}

// An unknown key gives 0, which looks the same as a stored width of 0.
int ListsHost::ColumnWidth(const QString &key)
{
    const int *field = WidthField(key);
    return field ? *field : 0;
}

// Changes the setting in memory only and ignores an unknown key; nothing is saved here.
void ListsHost::SetColumnWidth(const QString &key, int width)
{
    if (int *field = WidthField(key))
        *field = width;
}

QString ListsHost::Translate(const QString &text)
{
    return LookupTranslation(text);
}

QString ListsHost::DataFolder()
{
    return theSettings.dataFolder;
}

// When messageBoxAnswer is set, it answers in place of the dialog and receives the text without
// the title. In the dialog, No is the default button, so a stray Enter does not confirm.
bool ListsHost::AskYesNo(const QString &text, const QString &title)
{
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text) == QMessageBox::Yes;
    return QMessageBox::question(theMainDlg, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void ListsHost::ShowMessage(const QString &text)
{
    UiMessageBox(text);
}

// The four icons are painted once, on the first call, which needs a running GUI application. A
// type outside 0 to 3 gets the icon of type 0.
QIcon ListsHost::CallTypeIcon(int type)
{
    static const QIcon icons[4] = {PaintCallTypeIcon(0), PaintCallTypeIcon(1), PaintCallTypeIcon(2),
                                   PaintCallTypeIcon(3)};
    return icons[type >= 0 && type < 4 ? type : 0];
}

// The format follows the filter picked in the dialog, not the file name's ending; CSV is
// preselected. A cancelled dialog returns an empty path, and xml is written even then, so test the
// path first.
QString ListsHost::ChooseSaveFile(const QString &defaultName, bool *xml)
{
    const QString csvFilter = Translate(QStringLiteral("CSV Files (*.csv)"));
    const QString xmlFilter = Translate(QStringLiteral("XML Files (*.xml)"));
    QString chosen = csvFilter;
    const QString path = QFileDialog::getSaveFileName(theMainDlg, QString(), defaultName,
                                                      csvFilter + QStringLiteral(";;") + xmlFilter, &chosen);
    if (xml)
        *xml = chosen == xmlFilter;
    return path;
}

// Returns an empty path when the user cancels.
QString ListsHost::ChooseCsvToOpen()
{
    return QFileDialog::getOpenFileName(theMainDlg, QString(), QString(), Translate(QStringLiteral("CSV Files (*.csv)")));
}
