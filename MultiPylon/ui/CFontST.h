// A font a window keeps for its texts for as long as it lives (the project
// bar keeps one for its fields).
#pragma once

#include <QFont>
#include <QString>

class CFontST : public QFont {
public:
    CFontST() = default;
    // The face at a size given in tenths of a point (100 = 10 points).
    bool CreatePointFont(int pointSizeTenths, const QString& face);
};
