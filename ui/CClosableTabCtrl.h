#pragma once

#include <QList>
#include <QTabBar>

// A tab strip whose tabs carry a close box. A press on a close box followed
// by a release anywhere closes that tab, a middle click on a tab closes it,
// a double click on a tab only notifies. The notices go to the owner as
// direct signals, while the event is being handled.
class CClosableTabCtrl final : public QTabBar
{
    Q_OBJECT

public:
    static constexpr int kCloseIconSize = 16;

    explicit CClosableTabCtrl(QWidget *parent = nullptr);

    void EnableCloseBoxes(bool enable);
    bool CloseBoxesEnabled() const { return m_closeBoxes; }

    // A highlighted tab has dark red text (a tab that wants attention).
    void SetTabHighlighted(int index, bool highlighted);
    bool IsTabHighlighted(int index) const;

    // The first tab whose rectangle, enlarged by 2 pixels on every side,
    // holds the point; -1 when none.
    int HitTest(const QPoint &point) const;
    // Where tab `index` draws its close box; empty when it has none.
    QRect CloseBoxRect(int index) const;
    // The close box of a tab rectangle: in its top right corner, nudged as the
    // themed tab shapes need.
    static QRect CloseBoxRect(const QRect &item, bool selected, bool themed, int index, int count,
                              QSize icon = QSize(kCloseIconSize, kCloseIconSize));

    static inline const QColor kHighlightedText{192, 0, 0};

signals:
    void TabClose(int index);
    void TabDblClk(int index);
    // Asked while a tab is drawn and clicked: set *noCloseBox to hide its box.
    void QueryCloseBox(int index, bool *noCloseBox);

protected:
    QSize tabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool HasCloseBox(int index) const;

    bool m_closeBoxes = true;
    int m_pressedTab = -1;
    QList<bool> m_highlighted;
};
