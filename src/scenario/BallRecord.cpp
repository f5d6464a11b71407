/*
 * Supplies the defaults for a new ball and joins its texts into one line; table order is also the
 * order of the values in that line.
 */
#include "BallRecord.h"

const std::array<BallField, ballFieldCount> ballFields = { {
    { u"x", u"X", u"50", u"The X coordinate of the ball" },
    { u"y", u"Y", u"50", u"The Y coordinate of the ball (can be negative)" },
    { u"size", u"Size", u"4", u"The size of the ball (1 = small, 4 = biggest)" },
    { u"initialVelocity", u"Initial Velocity", u"-10",
      u"The initial velocity of the ball (can be negative)" },
    { u"horizontalDirection", u"Horisontal Direction", u"1",
      u"The direction of the ball (1 = right, 0 = none, -1 = left" },
} };

BallRecord::BallRecord()
{
    for (int i = 0; i < ballFieldCount; ++i)
        values[i] = ballFields[i].defaultText.toString();
}

QString formatBallLine(const BallRecord &ball)
{
    // Untouched defaults give "B 50,50,4,-10,1"; an empty text keeps its comma, so later values
    // stay in place.
    return QStringLiteral("B ") + QStringList(ball.values.begin(), ball.values.end()).join(u',');
}
