#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

namespace nolu {

// What a tile of the agents tab shows, as one image ("image://agentface/"
// followed by the percent-encoded fields of `AgentFace`): the initials avatar
// (a soft shadow, the colour fading to 80 % towards the bottom right, the
// white initial, as the app's avatar view draws it), the provider tag with the
// online dot, the "main" badge and the name under the avatar. Each face is
// drawn once per content and pixel size and then kept, so a tile is one image
// where it was a dozen items (the tab opens with hundreds of tiles). A picture
// of the agent, when it has one, is an image item over the avatar.
class AgentFaceImages : public QQuickImageProvider {
 public:
  static constexpr const char* kId = "agentface";

  AgentFaceImages();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // Logical size of a tile: the avatar centred on top, the name under it
  // with room to spare beside the avatar (a name is rarely 64 px short).
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 88;
  static constexpr int kAvatar = 64;

  struct Face {
    QColor colour;
    QString initial;
    QString name;
    QString label;  // the tag's text; empty: no tag
    bool online = false;
    QString mainText;   // the badge's text; empty: no badge
    bool dark = false;  // drawn in the dark theme's colours
  };
  // The tile at `scale` times its logical size.
  static QImage draw(const Face& face, double scale);
  // The same, drawn once per content and scale and then kept (the provider
  // and the tab's lines share the cache).
  static QImage cached(const Face& face, double scale);
  // The image source of a tile's face; the view adds "/dark" in the dark
  // theme, so a switch draws the face again.
  static QString sourceOf(const Face& face);
  static Face faceOf(const QString& id);
  // Adds the provider to the engine unless it has one.
  static void install(QQmlEngine& engine);
};

}  // namespace nolu
