#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "lists/ContactRecord.h"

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
