// A top-level window's frames: changes that follow each other within one
// screen refresh are painted together, the last of them always shows, and a
// change after a quiet spell is painted at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/FramePacer.h"

namespace {

// Records the label's text each time it is painted.
class PaintLog : public QObject
{
public:
    QStringList painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted.append(static_cast<QLabel *>(watched)->text());
        return false;
    }
};

struct PacedWindow
{
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("start"), &window);
    FramePacer *pacer = FramePacer::Attach(&window);
    PaintLog log;

    PacedWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(label);
        label->setMinimumWidth(200);
        label->installEventFilter(&log);
        window.show();
    }
    // Lets the frames of the start pass, then a quiet spell longer than a frame.
    bool settle()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        QTest::qWait(4 * pacer->interval());
        log.painted.clear();
        return true;
    }
};

TEST(FramePacerTest, BurstOfChangesIsPaintedTogetherAndTheLastOneShows)
{
    PacedWindow w;
    ASSERT_TRUE(w.settle());
    QElapsedTimer burst;
    burst.start();
    const int changes = 40;
    for (int i = 0; i < changes; ++i) {
        w.label->setText(QString::number(i));
        QCoreApplication::processEvents();
    }
    const qint64 elapsed = burst.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.log.painted.isEmpty() && w.log.painted.last() == u"39"; }, 5000))
        << w.log.painted.join(u' ').toStdString();
    // The first change after the quiet spell is not held back.
    EXPECT_EQ(w.log.painted.first(), u"0");
    // One frame per refresh while the changes came, and the one that ends them.
    EXPECT_LE(w.log.painted.size(), elapsed / w.pacer->interval() + 2)
        << elapsed << " ms: " << w.log.painted.join(u' ').toStdString();
    EXPECT_LT(w.log.painted.size(), changes);
}

TEST(FramePacerTest, WindowClosedWithAFramePendingGoesQuietly)
{
    auto *w = new PacedWindow;
    ASSERT_TRUE(w->settle());
    w->label->setText(QStringLiteral("a"));
    QCoreApplication::processEvents();
    w->label->setText(QStringLiteral("b"));
    QCoreApplication::processEvents();
    QPointer<FramePacer> pacer = w->pacer;
    delete w;
    EXPECT_TRUE(pacer.isNull());
    QTest::qWait(50);
}

} // namespace
