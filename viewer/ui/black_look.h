// The program's look: a dark frame in the manner of the classic black office style
// (near-black chrome, dark grey panes, light text, a warm accent on hover and
// selection), drawn with Qt's Fusion style.
#pragma once

class QApplication;

void ApplyBlackLook(QApplication& application);
