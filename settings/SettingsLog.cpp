/*
 * Keeps the hook in an atomic pointer that is never null: clearing it puts the qWarning() default
 * back.
 */
#include "SettingsLog.h"

#include <QDebug>

#include <atomic>

namespace {
void defaultHook(const QString &message)
{
    qWarning().noquote() << "settings:" << message;
}
std::atomic<SettingsLogHook> g_hook{&defaultHook};
} // namespace

void SetSettingsLogHook(SettingsLogHook hook)
{
    g_hook.store(hook ? hook : &defaultHook);
}

void SettingsLog(const QString &message)
{
    g_hook.load()(message);
}
