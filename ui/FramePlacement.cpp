#include "ui/FramePlacement.h"

#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

QMargins &lastFrame()
{
    static QMargins margins;
    return margins;
}

// The frame in the window's own (scaled) pixels. At a fractional scale Qt
// rounds each side to a whole pixel, which can make it a screen pixel short:
// one more on each framed side keeps the whole frame inside its room.
QMargins FrameOf(const QWidget *window)
{
    QMargins m = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const qreal ratio = window->devicePixelRatioF();
    if (!m.isNull() && ratio != qreal(qRound(ratio))) {
        const auto more = [](int side) { return side > 0 ? side + 1 : 0; };
        m = QMargins(more(m.left()), more(m.top()), more(m.right()), more(m.bottom()));
    }
    return m;
}

QSize extraOf(const QMargins &m)
{
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Watches one window until its real frame is known, then places it once more.
class FrameWatcher final : public QObject
{
public:
    FrameWatcher(QWidget *window, const QRect &outer, const QMargins &used)
        : QObject(window), m_window(window), m_outer(outer), m_used(used)
    {
        window->installEventFilter(this);
    }

    void check()
    {
        if (!m_window || !m_window->isVisible() || !m_window->windowHandle())
            return;
        const QMargins real = FrameOf(m_window);
        if (real.isNull())
            return;
        lastFrame() = real;
        if (real != m_used) {
            m_used = real;
            apply(m_window, m_outer, real);
        }
        deleteLater();
    }

    static void apply(QWidget *window, const QRect &outer, const QMargins &frame)
    {
        const QSize client = (outer.size() - extraOf(frame)).expandedTo(QSize(1, 1));
        if (window->minimumSize() == window->maximumSize()) {
            window->setFixedSize(client); // a window the user cannot resize
        } else {
            // A minimum taller or wider than the room would push the frame out of it.
            window->setMinimumSize(window->minimumSize().boundedTo(client));
            window->resize(client);
        }
        window->move(outer.topLeft());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_window && e->type() == QEvent::Show && !m_polling) {
            // The frame arrives a moment after the window is mapped; a window
            // manager that never frames it leaves the window as it is placed.
            m_polling = true;
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this] {
                check();
                if (++m_polls > 60)
                    deleteLater();
            });
            poll->start(50);
            QTimer::singleShot(0, this, [this] { check(); });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QRect m_outer;
    QMargins m_used;
    bool m_polling = false;
    int m_polls = 0;
};

} // namespace

QSize OuterSize(const QWidget *window)
{
    return window->size() + extraOf(FrameOf(window));
}

QSize KnownFrameExtra()
{
    return extraOf(lastFrame());
}

void PlaceWindowFrame(QWidget *window, const QRect &outer)
{
    if (!window)
        return;
    for (QObject *child : window->children())
        if (auto *old = dynamic_cast<FrameWatcher *>(child))
            delete old;
    QMargins frame = lastFrame();
    if (window->isVisible() && !FrameOf(window).isNull())
        frame = FrameOf(window);
    FrameWatcher::apply(window, outer, frame);
    auto *watcher = new FrameWatcher(window, outer, frame);
    if (window->isVisible())
        watcher->check();
}
