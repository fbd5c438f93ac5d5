#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;

namespace nolu {

// The initials avatar of someone without a picture, as the app's avatar view
// shows it: a soft shadow (the colour at 20 %, offset down by 8 % of the
// side), the colour fading to 80 % from the top-left to the bottom-right
// corner, and the initial in bold at 36 % of the side, centred. Drawn in a
// square of `side` at the painter's origin.
void paintInitialAvatar(QPainter& painter, double side, const QColor& colour, const QString& initial,
                        const QColor& textColour);
// Its shadow and fading colour alone, for faces that set their letter
// themselves.
void paintInitialAvatarGround(QPainter& painter, double side, const QColor& colour);

// The same as an image of `side` logical pixels at `scale` device pixels per
// logical one, drawn once per content and size and then shared (a chat page
// shows a handful of distinct senders on hundreds of rows).
QImage cachedInitialAvatar(double side, double scale, const QColor& colour, const QString& initial,
                           const QColor& textColour);

}  // namespace nolu
