#include "ui/FramePlacement.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QVariant>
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
    FrameWatcher(QWidget *window, const QRect &outer, const QRect &bounds, bool keepClient, const QMargins &used,
                 std::function<QRect(const QSize &)> outerFor)
        : QObject(window), m_window(window), m_outer(outer), m_bounds(bounds), m_keepClient(keepClient), m_used(used),
          m_outerFor(std::move(outerFor))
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
            if (m_outerFor)
                m_outer = m_outerFor(extraOf(real));
            apply(m_window, m_outer, m_bounds, m_keepClient, real);
        }
        deleteLater();
    }

    static void apply(QWidget *window, const QRect &outer, const QRect &bounds, bool keepClient,
                      const QMargins &frame)
    {
        const QSize extra = extraOf(frame);
        QSize client = keepClient ? window->size() : outer.size() - extra;
        if (window->property("zt.heightWithFrame").toBool())
            client.rheight() += extra.height(); // as tall as a framed window of that client height
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(client); // a window the user cannot resize
        else
            client = client.expandedTo(window->minimumSize()).expandedTo(QSize(1, 1));
        // The whole window, frame included, pulled into its room.
        const QSize whole = client + extra;
        const auto clamp = [](int value, int extent, int low, int high) {
            if (value > high - extent)
                return std::max(high - extent, low);
            return std::max(value, low);
        };
        QPoint at = outer.topLeft();
        if (bounds.isValid())
            at = QPoint(clamp(at.x(), whole.width(), bounds.left(), bounds.left() + bounds.width()),
                        clamp(at.y(), whole.height(), bounds.top(), bounds.top() + bounds.height()));
        window->resize(client);
        window->move(at);
        window->setProperty("zt.placedAt", at);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_window && e->type() == QEvent::Show && !m_polling) {
            // The frame arrives a moment after the window is mapped (seconds
            // on a busy desktop); a window manager that never frames it
            // leaves the window as it is placed.
            m_polling = true;
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this] {
                check();
                if (++m_polls > 200)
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
    QRect m_bounds;
    bool m_keepClient = false;
    QMargins m_used;
    std::function<QRect(const QSize &)> m_outerFor;
    bool m_polling = false;
    int m_polls = 0;
};

} // namespace

QSize OuterSize(const QWidget *window)
{
    return window->size() + extraOf(FrameOf(window));
}

bool MovedSincePlaced(const QWidget *window)
{
    for (QObject *child : window->children())
        if (dynamic_cast<FrameWatcher *>(child))
            return false;
    const QVariant placed = window->property("zt.placedAt");
    // A pixel or two of rounding at a fractional scale is no move.
    return !placed.isValid() || (window->frameGeometry().topLeft() - placed.toPoint()).manhattanLength() > 2;
}

QSize KnownFrameExtra()
{
    return extraOf(lastFrame());
}

void PlaceWindowFrame(QWidget *window, const std::function<QRect(const QSize &frameExtra)> &outerFor,
                      const QRect &bounds, bool keepClient)
{
    if (!window || !outerFor)
        return;
    for (QObject *child : window->children())
        if (auto *old = dynamic_cast<FrameWatcher *>(child))
            delete old;
    QMargins frame = lastFrame();
    if (window->isVisible() && !FrameOf(window).isNull())
        frame = FrameOf(window);
    const QRect outer = outerFor(extraOf(frame));
    FrameWatcher::apply(window, outer, bounds, keepClient, frame);
    auto *watcher = new FrameWatcher(window, outer, bounds, keepClient, frame, outerFor);
    if (window->isVisible())
        watcher->check();
}

void PlaceWindowFrame(QWidget *window, const QRect &outer, const QRect &bounds, bool keepClient)
{
    PlaceWindowFrame(window, [outer](const QSize &) { return outer; }, bounds, keepClient);
}
