#pragma once

#include <QHash>
#include <QString>

#include "lists/ListsIni.h"

// An ini held in memory: what the lists use before a settings file is known.
class MemoryListsIni final : public ListsIni
{
public:
    std::optional<QString> Read(const QString &section, const QString &key) override
    {
        const auto it = m_values.constFind(section + u'\n' + key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return it->left(255);
    }
    bool Write(const QString &section, const QString &key, const QString &value) override
    {
        if (m_readOnly)
            return false;
        m_values.insert(section + u'\n' + key, value);
        return true;
    }
    bool RemoveSection(const QString &section) override
    {
        if (m_readOnly)
            return false;
        const QString prefix = section + u'\n';
        for (auto it = m_values.begin(); it != m_values.end();)
            it = it.key().startsWith(prefix) ? m_values.erase(it) : std::next(it);
        return true;
    }
    // Makes every write fail, as a file that cannot be written.
    void setReadOnly(bool on) { m_readOnly = on; }
    qsizetype size() const { return m_values.size(); }

private:
    QHash<QString, QString> m_values;
    bool m_readOnly = false;
};
