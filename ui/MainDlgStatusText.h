#pragma once

#include <QHash>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

// The status bar's text field. Its text changes several times a call, and a
// label in the bar's layout lays the whole bar out again (and repaints it) at
// every new text. Here the label sits in a stand-in of the same size that the
// layout places with the label's own size hints; a new text relays the bar out
// only when the old or the new text does not fit the place it has, the one case
// where the layout gives a different result. User-interface thread only.
class StatusBarText final : public QWidget
{
public:
    explicit StatusBarText(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLabel *label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The label's hints for a text, measured once per text and font.
    QSize hintsFor(const QString &text);
    bool fits(QSize hints) const;
    void measureShownText() const;
    void forgetHints();

    QLabel *m_label = nullptr;
    // Measures texts as the shown label would: hidden, so its changes lay
    // nothing out and paint nothing.
    QLabel *m_measure = nullptr;
    QHash<QString, QSize> m_hints;
    // The layout last asked for the hints of another text than the shown one.
    bool m_hintsStale = false;
};
