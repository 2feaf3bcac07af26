#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "engine/CodecNames.h"
#include "engine/MediaLists.h"

// The settings dialog's two audio codec lists, as display names, and the
// audioCodecs text they give back. Names are compared whole ("LPCM 8 kHz"
// and "LPCM 8 kHz Stereo" are two codecs), never by prefix.
struct CodecListContent
{
    QStringList enabled;   // in the engine's priority order
    QStringList available; // in the order of the name table
};

// engineCodecs: the running engine's codecs in priority order. A codec
// without a display name in `names` is listed nowhere. With an empty
// audioCodecs only the codecs of the default list count as enabled.
CodecListContent FillCodecLists(const QList<AudioCodecInfo> &engineCodecs, const CodecNameList &names,
                                const QString &audioCodecs);

// The audioCodecs text of the enabled names, in their order: each name's id
// from `names`, separated by single blanks (names without an id are skipped).
QString AudioCodecsFromNames(const QStringList &enabledNames, const CodecNameList &names);

// Whether saving these codecs with echo cancellation on folds stereo to mono:
// an enabled stereo codec other than Opus.
bool StereoConvertedToMono(const QString &audioCodecs, bool ec);
