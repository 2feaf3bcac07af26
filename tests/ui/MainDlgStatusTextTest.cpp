/*
 * Feeds the same text, pane and width changes to two status bars, one with a plain QLabel for its
 * text and one with a StatusBarText, and compares where everything ends up. Bars makes the changes
 * on both sides and settle flushes the posted layout events, so geometries may be compared only
 * after it. The second test counts the layout requests reaching the StatusBarText's bar and
 * expects none while the texts fit.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include "ui/MainDlgStatusText.h"

namespace {

// The main window's status bar twice: once with a plain label for the text,
// as a status bar is usually built, and once with the text field the window
// uses. Both must place everything alike after every change.
struct Bars
{
    // Parent of both bars and so the owner of what is in them. It is declared first because the
    // bars take its address.
    QWidget top;
    QStatusBar *plainBar = new QStatusBar(&top);
    QStatusBar *bar = new QStatusBar(&top);
    QLabel *plainText = new QLabel(plainBar);
    QLabel *plainPane = new QLabel(plainBar);
    StatusBarText *text = new StatusBarText(bar);
    QLabel *pane = new QLabel(bar);
    int layoutRequests = 0;

    struct Counter : QObject
    {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::LayoutRequest)
                ++*count;
            // Returning false passes the event on, so the bar still lays itself out while being
            // counted.
            return false;
        }
    } counter{&layoutRequests};

    Bars()
    {
        for (QStatusBar *b : {plainBar, bar}) {
            b->setSizeGripEnabled(false);
            auto *icon = new QLabel(b);
            icon->setFixedSize(16, 16);
            b->addWidget(icon);
        }
        plainBar->addWidget(plainText, 1);
        bar->addWidget(text, 1);
        plainBar->addPermanentWidget(plainPane);
        bar->addPermanentWidget(pane);
        plainPane->hide();
        pane->hide();
        top.resize(400, 100);
        setWidth(300);
        top.show();
        settle();
        // Installed after the first settle, so that building and showing the bars is not counted.
        bar->installEventFilter(&counter);
    }

    void setWidth(int w)
    {
        plainBar->setGeometry(0, 0, w, 24);
        bar->setGeometry(0, 40, w, 24);
    }
    void setText(const QString &t)
    {
        plainText->setText(t);
        text->setText(t);
    }
    void setPane(const QString &t)
    {
        // As the window sets its pane: narrower than its text at the least.
        for (QLabel *p : {plainPane, pane}) {
            p->setText(t);
            p->setVisible(!t.isEmpty());
            // A text 100 pixels wide gives a minimum of 85; an empty one gives 0.
            p->setMinimumWidth(static_cast<int>(p->fontMetrics().horizontalAdvance(t) * 0.85));
        }
    }
    static void settle()
    {
        // Handling one layout request can post another, hence several rounds.
        for (int i = 0; i < 5; ++i)
            QApplication::sendPostedEvents();
    }
    // Mapped into the bar's coordinates, the frame in which plainText's geometry is given too.
    QRect shownText() const { return QRect(text->label()->mapTo(bar, QPoint()), text->label()->size()); }
};

} // namespace

TEST(StatusBarTextTest, PlacesTextAndPaneAsAPlainLabelWould)
{
    Bars b;
    const QString longText = QStringLiteral("Service Unavailable: the registrar is down for maintenance tonight");
    struct Step
    {
        // Null stands for longText.
        const char *text;
        const char *pane;
        int width;
    };
    // The rows run on one pair of bars, so their order counts: each starts from the layout the row
    // before it left, such as the step from 300 down to 120.
    const Step steps[] = {
        {"ZUNTA Teb", "", 300},
        {"Connected (0)", "", 300},
        {"Connected 00:00", "alice", 300},
        {"Idle", "alice", 300},
        {nullptr, "alice@sip.example.com", 300}, // too long for its place: the pane gives way
        {"Online", "alice@sip.example.com", 300},
        {nullptr, "", 300},
        {"Online", "", 300},
        {"Connected 00:01", "alice", 120}, // narrowed: now it does not fit
        {"Connected 00:02", "alice", 120},
        {"Idle", "alice", 400},
        {"", "alice", 400},
        {"Two\nlines", "", 400},
        {"Online", "", 400},
    };
    for (const Step &s : steps) {
        const QString t = s.text ? QString::fromUtf8(s.text) : longText;
        b.setPane(QString::fromUtf8(s.pane));
        b.setWidth(s.width);
        b.setText(t);
        Bars::settle();
        SCOPED_TRACE(t.toStdString() + " / " + s.pane + " / " + std::to_string(s.width));
        EXPECT_EQ(b.shownText(), b.plainText->geometry());
        EXPECT_EQ(b.pane->geometry(), b.plainPane->geometry());
        EXPECT_EQ(b.text->text(), t);
        EXPECT_EQ(b.text->label()->text(), t);
    }
}

TEST(StatusBarTextTest, ATextThatFitsLaysNothingOut)
{
    Bars b;
    b.setPane(QStringLiteral("alice"));
    b.setText(QStringLiteral("Idle"));
    Bars::settle();
    // Showing the pane may lay the bar out, so counting starts afresh here.
    b.layoutRequests = 0;
    for (const char *t : {"Connected (0)", "Connected 00:00", "ZUNTA Teb", "Connected (0)", "Idle"}) {
        b.setText(QString::fromUtf8(t));
        Bars::settle();
        EXPECT_EQ(b.shownText(), b.plainText->geometry()) << t;
    }
    EXPECT_EQ(b.layoutRequests, 0) << "every text fits: the bar keeps its layout";
}
