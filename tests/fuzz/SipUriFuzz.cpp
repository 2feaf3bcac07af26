// SplitSipUri, FormatSipUri and ParseCallerUri on any text: no crash, and the
// parts are pieces of the text with the delimiters they are defined by.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "core/SipUri.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SipUriParts parts = SplitSipUri(text);
    for (const QString *piece : {&parts.name, &parts.user, &parts.domain, &parts.parameters, &parts.trailer})
        require(text.contains(*piece));
    require(parts.parameters.isEmpty() || parts.parameters.startsWith(u';') || parts.parameters.startsWith(u'?'));
    require(parts.trailer.isEmpty() || parts.trailer.startsWith(u','));
    require(parts.parameters.isEmpty() || parts.trailer.isEmpty());
    require(parts.name.compare(u"unknown", Qt::CaseInsensitive) != 0);

    const QString formatted = FormatSipUri(parts);
    require(formatted.contains(parts.domain));
    (void)HostPart(parts.domain);

    const qsizetype half = text.size() / 2;
    (void)ParseCallerUri(text.left(half), text.mid(half));
    return 0;
}
