#pragma once

#include <QSlider>

// A volume slider that doubles as a level meter: while its selection range is
// on, the channel shows the selection as a level bar (red at the top of the
// scale) and the thumb is a plain grey block. The level has its own scale,
// the signal level's 0 to 255 unless set otherwise, whatever the slider's
// range: a level fills the channel of a 0 to 100 slider in proportion, and
// never past its end.
class CLevelsSliderCtrl final : public QSlider
{
    Q_OBJECT

public:
    explicit CLevelsSliderCtrl(QWidget *parent = nullptr);
    explicit CLevelsSliderCtrl(Qt::Orientation orientation, QWidget *parent = nullptr);

    void SetSelectionRangeEnabled(bool enabled);
    bool SelectionRangeEnabled() const { return m_selectionRange; }

    // The level bar, from start to end on the level scale.
    void SetSelection(int start, int end);
    void ClearSelection() { SetSelection(0, 0); }
    int SelectionStart() const { return m_selectionStart; }
    int SelectionEnd() const { return m_selectionEnd; }

    static constexpr int kDefaultLevelMaximum = 255;

    // The scale of the selection (0 to 255 until set).
    void SetLevelRange(int minimum, int maximum);
    int LevelMinimum() const { return m_levelMinimum; }
    int LevelMaximum() const { return m_levelMaximum; }

    // Set while the meters run: the channel is drawn in the window colour.
    void SetMeterActive(bool active);
    bool MeterActive() const { return m_meterActive; }

    // The channel the level bar is drawn in, the bar itself, and whether the
    // bar reaches the top of the scale.
    QRect ChannelRect() const;
    QRect LevelBarRect() const;
    bool LevelAtTop() const;

    // Pixel position of a value along a channel: start + (value - min) /
    // (max - min) * length + 0.5, truncated; values outside the scale stop at
    // its ends.
    static int LevelPosition(int value, int minimum, int maximum, int start, int length);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selectionRange = false;
    bool m_meterActive = false;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_levelMinimum = 0;
    int m_levelMaximum = kDefaultLevelMaximum;
};
