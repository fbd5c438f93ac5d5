#pragma once

#include "core/wiring/Callback.h"

#include <QtQmlIntegration/qqmlintegration.h>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

namespace nolu {

class ChatMarkdownPipeline;
class Clipboard;
class DiagramLayouts;
class Clock;
class FrameScheduler;
class MarkdownLayoutCache;

// What a markdown body on screen uses beyond its result: the clock (names
// of saved images), the frame scheduler (captures after the next frame),
// the pipeline (the lenient render of a file preview), the clipboard and
// the opener of web, mail and phone links, which checks them first, the
// rule of where media may come from, the reader of card links, and the
// diagram layouts the bodies share.
// Whoever places the bodies hands one in (a chat, a test scene).
class MarkdownViewServices : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the composition")

 public:
  struct Deps {
    Clock& clock;
    FrameScheduler& frames;
    const ChatMarkdownPipeline& pipeline;
    DiagramLayouts& diagrams;
    Clipboard& clipboard;
    Callback<void(const QUrl&)> openLink;
    // Whether the pictures, videos and audio of a message may be fetched
    // from an address (the chat's media rule).
    Callback<bool(const QUrl&)> mediaAllowed;
    // The kind of the card a card link carries, "" for none (a payload its
    // kind refuses shows as text).
    Callback<QString(const QString& href)> cardKind;
  };

  explicit MarkdownViewServices(Deps deps, QObject* parent = nullptr);
  ~MarkdownViewServices() override;

  const Deps& deps() const { return deps_; }
  // The bodies laid out for these services' views and not shown now: held
  // while the services live (a chat's while it is open).
  MarkdownLayoutCache& layouts();

 private:
  Deps deps_;
  std::unique_ptr<MarkdownLayoutCache> layouts_;
};

}  // namespace nolu
