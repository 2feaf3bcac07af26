/*
 * Turns codec ids into the display names of the two settings lists and back again. FillCodecLists
 * sorts the engine's codecs into enabled and available names, and AudioCodecsFromNames rebuilds
 * the id text from the enabled names. Both directions need the same name table, or a listed name
 * finds no id on the way back. StereoConvertedToMono works on that id text alone.
 */
#include "dialogs/CodecLists.h"

#include "engine/StartupRules.h"

namespace {

QString displayName(const CodecNameList &names, const QString &id)
{
    for (const auto &[codecId, name] : names) {
        if (codecId == id)
            return name;
    }
    return {};
}

bool containsName(const QStringList &list, const QString &name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

} // namespace

CodecListContent FillCodecLists(const QList<AudioCodecInfo> &engineCodecs, const CodecNameList &names,
                                const QString &audioCodecs)
{
    CodecListContent content;
    const QStringList defaults = QString::fromUtf16(kDefaultAudioCodecs).split(u' ', Qt::SkipEmptyParts);
    QStringList others;
    for (const AudioCodecInfo &codec : engineCodecs) {
        // A priority of 0 counts as off. With an empty audioCodecs, a codec of positive priority
        // outside the default list also goes to others.
        const bool enabled = codec.priority > 0 && (!audioCodecs.isEmpty() || defaults.contains(codec.id));
        if (!enabled) {
            others << codec.id;
            continue;
        }
        const QString name = displayName(names, codec.id);
        if (!name.isEmpty() && !containsName(content.enabled, name))
            content.enabled << name;
    }
    // Walking the table gives table order; an id the engine did not report is not in others, so it
    // is not offered.
    for (const auto &[id, name] : names) {
        if (others.contains(id) && !containsName(content.available, name) && !containsName(content.enabled, name))
            content.available << name;
    }
    return content;
}

QString AudioCodecsFromNames(const QStringList &enabledNames, const CodecNameList &names)
{
    QStringList ids;
    for (const QString &name : enabledNames) {
        for (const auto &[id, codecName] : names) {
            if (codecName == name) {
                ids << id;
                break;
            }
        }
    }
    return ids.join(u' ');
}

bool StereoConvertedToMono(const QString &audioCodecs, bool ec)
{
    if (!ec)
        return false;
    const QStringList ids = audioCodecs.split(u' ', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // In "opus/48000/2 L16/44100/2" the first id is passed over and the second gives true.
        if (id.endsWith(u"/2") && !id.startsWith(u"opus"))
            return true;
    }
    return false;
}
