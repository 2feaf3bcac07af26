#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "core/Contact.h"

namespace zt::test {

inline void ExpectSameStoredFields(const Contact &a, const Contact &b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.firstname, b.firstname);
    EXPECT_EQ(a.lastname, b.lastname);
    EXPECT_EQ(a.phone, b.phone);
    EXPECT_EQ(a.mobile, b.mobile);
    EXPECT_EQ(a.email, b.email);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.city, b.city);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.zip, b.zip);
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.info, b.info);
    EXPECT_EQ(a.presence, b.presence);
    EXPECT_EQ(a.starred, b.starred);
    EXPECT_EQ(a.directory, b.directory);
}

// A stored field by its attribute name, flags as "1" or "0".
inline QString StoredField(const Contact &c, const QString &field)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    if (field == u"name") return c.name;
    if (field == u"number") return c.number;
    if (field == u"firstname") return c.firstname;
    if (field == u"lastname") return c.lastname;
    if (field == u"phone") return c.phone;
    if (field == u"mobile") return c.mobile;
    if (field == u"email") return c.email;
    if (field == u"address") return c.address;
    if (field == u"city") return c.city;
    if (field == u"state") return c.state;
    if (field == u"zip") return c.zip;
    if (field == u"comment") return c.comment;
    if (field == u"id") return c.id;
    if (field == u"info") return c.info;
    if (field == u"presence") return flag(c.presence);
    if (field == u"starred") return flag(c.starred);
    if (field == u"directory") return flag(c.directory);
    return QString();
}

// Makes a folder read-only for this process while it lives. Root passes
// permission checks, so as root the process also gives up CAP_DAC_OVERRIDE
// (each test runs in a process of its own).
class ReadOnlyFolder final
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        if (geteuid() == 0)
            setDacOverride(false);
    }
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0)
            setDacOverride(true);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    static void setDacOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on)
            data[0].effective |= bits & data[0].permitted;
        else
            data[0].effective &= ~bits;
        syscall(SYS_capset, &header, data);
    }
    QString m_path;
};

// Lets no write of this process make a file longer than the limit: a write
// past it fails as on a full disk.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, m_old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

} // namespace zt::test

#include <QDir>
#include <QStringList>

#include "lists/IniFileListsIni.h"
#include "lists/ListsHost.h"
#include "lists/ListsIni.h"
#include "settings/IniFile.h"
#include "support/TestSupport.h"

namespace zt::test {

// The pages' host in tests: records what the pages ask of the main window,
// answers questions as told, and keeps its settings in plain fields.
class RecordingHost final : public ListsHost
{
public:
    struct Placed
    {
        QString number, name;
        bool video = false, unchanged = false, message = false;
    };

    void PlaceCall(const QString &number, bool video, const QString &name, bool unchanged) override
    {
        placed.push_back({number, name, video, unchanged, false});
    }
    void OpenMessagesTab(const QString &number, const QString &name, bool unchanged) override
    {
        placed.push_back({number, name, false, unchanged, true});
    }
    void PickupCall(const QString &number) override { pickedUp.append(number); }
    void SelectTab(int index) override { selectedTab = index; }
    void HideMainWindow() override { ++hidden; }
    int CountActiveCalls() override { return activeCalls; }
    bool CurrentTabHasCall() override { return tabHasCall; }
    void ShowTransferDialog(const Contact &c) override { transfers.append(c.number); }
    bool AskYesNo(const QString &text, const QString &) override
    {
        questions.append(text);
        return answerYes;
    }
    void ShowMessage(const QString &text) override { messages.append(text); }
    QString PrepareDialString(const QString &number, bool transform) override
    {
        if (engineDialString)
            return ListsHost::PrepareDialString(number, transform);
        return number.startsWith(u"sip:") ? number : QStringLiteral("sip:%1@pbx.test").arg(number);
    }
    QString DefaultAction() override { return defaultAction; }
    bool SingleMode() override { return singleMode; }
    bool DisableMessaging() override { return disableMessaging; }
    bool DisableVideo() override { return disableVideo; }
    bool FeatureCodePickupEnabled() override { return pickupCode; }
    int ColumnWidth(const QString &) override { return 0; }
    void SetColumnWidth(const QString &, int) override {}
    QString Translate(const QString &text) override { return text; }
    QString DataFolder() override { return dataFolder; }
    QString CallNumber(const QString &address) override
    {
        return engineCallNumber ? ListsHost::CallNumber(address) : address;
    }
    void RestartSaveTimer() override { ++saveRequests; }

    std::vector<Placed> placed;
    // Delayed saves asked for (the main window's timer).
    int saveRequests = 0;
    QStringList pickedUp, transfers, questions, messages;
    QString defaultAction, dataFolder;
    int selectedTab = -1, hidden = 0, activeCalls = 0;
    // The engine's own dial-string rule instead of the simple one above.
    bool engineDialString = false;
    // The call log's own number rule for SIP addresses instead of the address as it is.
    bool engineCallNumber = false;
    bool tabHasCall = false, answerYes = true, singleMode = false, disableMessaging = false,
         disableVideo = false, pickupCode = false;
};

// A private home with the real ini file and a data folder, installed as the
// pages' ini and host for the life of the object.
class PagesHome final
{
public:
    PagesHome() : ini(home.file(QStringLiteral("ZUNTA Teb.ini"))), iniLists(ini)
    {
        QDir().mkpath(home.file(QStringLiteral("data")));
        host.dataFolder = home.file(QStringLiteral("data"));
        SetListsIni(&iniLists);
        SetListsHost(&host);
    }
    ~PagesHome()
    {
        SetListsHost(nullptr);
        SetListsIni(nullptr);
    }
    PagesHome(const PagesHome &) = delete;
    PagesHome &operator=(const PagesHome &) = delete;

    QString contactsFile() const { return home.file(QStringLiteral("data/Contacts.xml")); }
    // The file as the next delayed save leaves it.
    IniFile reread()
    {
        if (host.saveRequests > 0)
            ini.flush();
        host.saveRequests = 0;
        IniFile fresh(ini.path());
        fresh.reload();
        return fresh;
    }

    TempHome home;
    IniFile ini;
    IniFileListsIni iniLists;
    RecordingHost host;
};

} // namespace zt::test
