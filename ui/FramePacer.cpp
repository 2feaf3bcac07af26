#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

FramePacer::FramePacer(QWidget *window) : QObject(window), m_window(window)
{
    m_deferred.setSingleShot(true);
    m_deferred.setTimerType(Qt::PreciseTimer);
    connect(&m_deferred, &QTimer::timeout, this, &FramePacer::paintDeferred);
    window->installEventFilter(this);
}

FramePacer *FramePacer::Attach(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *pacer = window->findChild<FramePacer *>(QString(), Qt::FindDirectChildrenOnly))
        return pacer;
    return new FramePacer(window);
}

int FramePacer::interval() const
{
    const QScreen *screen = m_window->screen();
    const qreal rate = screen ? screen->refreshRate() : 0;
    // Screens that report no rate (virtual ones) get the common 60 Hz.
    if (rate < 20 || rate > 500)
        return 16;
    return std::clamp(int(1000 / rate), 2, 50);
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    // Qt posts one update request to the top-level widget for all its dirty
    // areas and posts no other until it has been handled; a request held
    // back here keeps collecting the changes that follow.
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    const int wait = interval();
    if (!m_sinceFrame.isValid() || m_sinceFrame.elapsed() >= wait) {
        m_sinceFrame.start();
        ++m_frames;
        return false;
    }
    if (!m_deferred.isActive())
        m_deferred.start(int(std::max<qint64>(1, wait - m_sinceFrame.elapsed())));
    return true;
}

void FramePacer::paintDeferred()
{
    m_sinceFrame.invalidate();
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
