#pragma once

#include <optional>

#include <QFont>
#include <QPushButton>

// A keypad button: its digit on the left and the letters of that digit in
// small grey type beside it; keys without letters ("+", "<", "C", "R") show
// their text centred in grey. A quick second click is a click of its own.
class CButtonDialer final : public QPushButton
{
    Q_OBJECT

public:
    explicit CButtonDialer(QWidget *parent = nullptr);
    explicit CButtonDialer(const QString &text, QWidget *parent = nullptr);

    // The letters of a key: empty for the keys of the keypad without letters
    // ("1", "0", "*", "#"), none for keys that are not keypad keys.
    static std::optional<QString> Letters(const QString &key);

    int Dpi() const { return m_dpi; }
    const QFont &LettersFont() const { return m_lettersFont; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void Init();

    int m_dpi = 96;
    QFont m_lettersFont;
};
