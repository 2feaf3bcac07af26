#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paints a top-level window at most once per screen refresh. The states of a
// call follow each other within milliseconds (incoming, answered, media,
// ended), and a frame of its own for each of them is work no one can see: the
// changes made within one refresh are painted together at its end.
class FramePacer : public QObject
{
    Q_OBJECT

public:
    // The pacer lives as long as the window.
    static FramePacer *Attach(QWidget *window);

    // Time between two frames of the window, in ms.
    int interval() const;
    // Frames painted so far (one per passed update request).
    int frames() const { return m_frames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FramePacer(QWidget *window);
    void paintDeferred();

    QWidget *m_window;
    QElapsedTimer m_sinceFrame;
    QTimer m_deferred;
    int m_frames = 0;
};
