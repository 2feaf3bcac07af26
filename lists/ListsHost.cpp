#include "lists/ListsHost.h"

#include "core/LangPack.h"
#include "core/SipUri.h"
#include "engine/DialString.h"
#include "engine/SipAddress.h"
#include "lists/CallLogEntry.h"
#include "settings/SettingsStore.h"

namespace {

ListsHost *g_host = nullptr;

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

QString ListsHost::PrepareDialString(const QString &number, bool transform)
{
    return ::PrepareDialString(number, nullptr, !transform);
}

QString ListsHost::UserOrHost(const QString &address)
{
    const SipUriParts parts = SplitSipUri(address);
    return parts.user.isEmpty() ? parts.domain : parts.user;
}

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

int ListsHost::ColumnWidth(const QString &key)
{
    const int *field = WidthField(key);
    return field ? *field : 0;
}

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
