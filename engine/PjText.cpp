#include "engine/PjText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/LangPack.h"
#include "engine/EngineState.h"
#include "settings/TextCodec.h"

namespace {

// The operating system's "network unreachable": Windows' number, as stored
// statuses and peers' reports carry it, and this system's own.
constexpr pj_status_t kWinNetUnreachable = PJ_ERRNO_START_SYS + 10051;
constexpr pj_status_t kNetUnreachable = PJ_ERRNO_START_SYS + ENETUNREACH;

QString translated(const QString &english)
{
    return LookupTranslation(english);
}

} // namespace

QString StatusText(pj_status_t status)
{
    if (!engineState().sipStarted.load())
        return translated(QStringLiteral("Softphone is not initialized. Check your settings."));
    switch (status) {
    case kWinNetUnreachable:
    case kNetUnreachable:
        return translated(QStringLiteral("Unable to connect to remote server."));
    case PJSIP_EINVALIDURI:
    case PJSIP_EINVALIDREQURI:
        return translated(QStringLiteral("Invalid Number"));
    case PJSIP_EAUTHACCNOTFOUND:
    case PJSIP_EAUTHACCDISABLED:
        return translated(QStringLiteral("Account or credentials not found."));
    default:
        break;
    }
    char buffer[80];
    const pj_str_t text = pj_strerror(status, buffer, sizeof buffer);
    QByteArray bytes(text.ptr, qsizetype(text.slen));
    // "Invalid URI (PJSIP_EINVALIDURI)": drop the name and the blank before it.
    const qsizetype paren = bytes.lastIndexOf('(');
    if (paren > 0)
        bytes.truncate(paren - 1);
    return translated(QString::fromUtf8(bytes));
}

QString StringFromPj(const pj_str_t &text, bool utf8)
{
    if (!text.ptr || text.slen <= 0)
        return QString();
    const QByteArrayView bytes(text.ptr, qsizetype(text.slen));
    return utf8 ? QString::fromUtf8(bytes) : WideFromAnsi(bytes);
}

QString WideFromUtf8(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

QByteArray Utf8FromWide(const QString &text)
{
    return text.toUtf8();
}

pj_str_t PjStrFromWide(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    pj_str_t out{nullptr, 0};
    out.ptr = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
    if (!out.ptr)
        return out;
    std::memcpy(out.ptr, utf8.constData(), size_t(utf8.size()) + 1);
    out.slen = pj_ssize_t(utf8.size());
    return out;
}

char *Utf8DupFromWide(const QString &text)
{
    // A UTF-16 unit never takes more than 3 bytes in UTF-8 (a pair of
    // surrogates takes 4 for 2 units), so the block always holds the text.
    const size_t size = size_t(text.size()) * 4 + 1;
    char *out = static_cast<char *>(std::malloc(size));
    if (!out)
        return nullptr;
    const QByteArray utf8 = text.toUtf8();
    std::memcpy(out, utf8.constData(), size_t(utf8.size()) + 1);
    return out;
}

pj_str_t PjStrView(const QByteArray &bytes)
{
    return pj_str_t{const_cast<char *>(bytes.constData()), pj_ssize_t(bytes.size())};
}
