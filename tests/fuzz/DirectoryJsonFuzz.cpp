// The users directory's JSON answer on any bytes: it ends without a fault and
// gives only complete records; the whole-answer path agrees with it.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "DirectoryFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    DirectoryAnswer own;
    ParseDirectoryJson(body, own);
    CheckDirectoryAnswer(own);
    CheckDirectoryAnswer(ParseDirectoryAnswer(body, QString()));
    return 0;
}
