// Places windows inside the screen's free area: a window wanted partly or
// wholly off the screen (beside its owner, centred while larger than the
// screen) is moved in, and made smaller when it cannot fit.
#pragma once

#include <QRect>

class QWidget;

class CScreenFit {
public:
    // The wanted frame moved (and shrunk where needed) into the area.
    static QRect Fit(const QRect& wanted, const QRect& area);
    // Moves and, where needed, resizes the window so that its frame lies in
    // the free area of the screen it is on (or the primary screen).
    static void Place(QWidget* window, const QRect& wantedGeometry);
};
