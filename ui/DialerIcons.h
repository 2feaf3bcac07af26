#pragma once

#include <QIcon>
#include <QPixmap>

// The dialer's own images by their resource numbers: the logo 145, the call
// row's Video Call 157, Message 146, Transfer 170 and held call 181, and the
// mute boxes' speaker 149 / 152 (muted) and microphone 148 / 151 (muted).
// Hold (143) is the status icon of the same number.
QIcon DialerIcon(int id, int size);

// The voicemail button's face: with messages waiting a red mark; `pressed`
// and `focused` are the other two states. Sized by the DPI bucket.
QPixmap VoicemailBitmap(bool waiting, int state, int dpi);
