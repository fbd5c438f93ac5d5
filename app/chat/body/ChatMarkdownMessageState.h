#pragma once

#include "markdown/views/ChatMarkdownResult.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <functional>
#include <optional>

namespace nolu {

class ChatCtrl;
class LiveTextStream;
class StreamingTextStore;
struct MarkdownRendering;

// Texts beyond the markdown limit show this prefix as plain text: the first
// 2000 UTF-16 units (1999 when the 2000th is a high surrogate) and "\n…".
QString truncateForPlainDisplay(const QString& text);

// Whether renders bodies made are still on their way to the store (their
// rows are made on a worker, then written on the application's thread).
// Application's thread only.
bool renderWritesUnderWay();

// Which render result a message body shows: a cached or full render for a
// settled message, a light render once its stream ends, plain text while it
// streams (followed through the streaming text store), a shortened plain
// text beyond the length limit. It strips the lines that stand for the
// message's attachments and keeps the whole text for the long viewer.
class ChatMarkdownMessageState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(nolu::ChatCtrl* chat READ chat WRITE setChat NOTIFY inputsChanged)
  Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
  Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY inputsChanged)
  // The text's lines that stand for the message's attachments (the bubble
  // shows those as tiles).
  Q_PROPERTY(QStringList attachmentLines READ attachmentLines WRITE setAttachmentLines NOTIFY inputsChanged)
  // While its row item waits in the list's pool the state only takes note
  // of its inputs; when the row is reused it applies them at once, so a row
  // that gets another message renders and lays it out once, not once per
  // field with the old message's other fields.
  Q_PROPERTY(bool pooled READ pooled WRITE setPooled NOTIFY inputsChanged)
  Q_PROPERTY(nolu::ChatMarkdownResult result READ result NOTIFY stateChanged)
  Q_PROPERTY(QString plainText READ plainText NOTIFY stateChanged)
  Q_PROPERTY(bool overLimit READ overLimit NOTIFY stateChanged)
  Q_PROPERTY(bool streamSettled READ streamSettled NOTIFY stateChanged)
  Q_PROPERTY(bool useMarkdown READ useMarkdown NOTIFY stateChanged)
  Q_PROPERTY(bool wideContent READ wideContent NOTIFY stateChanged)
  Q_PROPERTY(bool waiting READ waiting NOTIFY stateChanged)
  Q_PROPERTY(bool selectionEnabled READ selectionEnabled NOTIFY stateChanged)
  Q_PROPERTY(QString fullText READ fullText NOTIFY stateChanged)
  // The bubble's hidden measure of the plain text (its hug width): the
  // measure's pixel size in, the width the chat remembers for this text at
  // that size out (-1: not known, the measure lays the text out).
  Q_PROPERTY(int measureFontSize READ measureFontSize WRITE setMeasureFontSize NOTIFY inputsChanged)
  Q_PROPERTY(qreal measuredWidth READ measuredWidth NOTIFY stateChanged)

 public:
  static constexpr qsizetype kPlainDisplayUnits = 2000;

  explicit ChatMarkdownMessageState(QObject* parent = nullptr);
  ~ChatMarkdownMessageState() override;

  // Tests hand in the store and the render services directly; the page
  // gives the chat, whose services hold both.
  void setStore(StreamingTextStore* store) { store_ = store; }
  void setRendering(const MarkdownRendering* rendering) { rendering_ = rendering; }
  ChatCtrl* chat() const { return chat_; }
  void setChat(ChatCtrl* chat);

  struct Inputs {
    QString messageId;
    QString text;
    bool streaming = false;
    QStringList attachmentLines;
  };
  // The first call starts the state; later calls compare with the last.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return in_; }

  QString messageId() const { return in_.messageId; }
  void setMessageId(const QString& v);
  QString text() const { return in_.text; }
  void setText(const QString& v);
  bool streaming() const { return in_.streaming; }
  void setStreaming(bool v);
  QStringList attachmentLines() const { return in_.attachmentLines; }
  void setAttachmentLines(const QStringList& v);
  bool pooled() const { return pooled_; }
  void setPooled(bool pooled);

  ChatMarkdownResult result() const { return ChatMarkdownResult(result_); }
  const ChatMarkdownRenderResultPtr& renderResult() const { return result_; }
  QString plainText() const { return result_ ? result_->normalizedText : QString(); }
  bool overLimit() const { return overLimit_; }
  bool streamSettled() const { return streamSettled_; }
  bool useMarkdown() const { return result_ && result_->shouldUseMarkdown && (!in_.streaming || streamSettled_); }
  // A code block shows best at the bubble's full width (it scrolls sideways
  // rather than wrap), so the bubble takes it; so does a diagram's card.
  bool wideContent() const;
  bool waiting() const { return in_.streaming && !streamSettled_ && plainText().isEmpty(); }
  bool selectionEnabled() const { return selectionEnabled_; }
  QString fullText() const { return fullText_; }
  int fullRenders() const { return fullRenders_; }

  int measureFontSize() const { return measureFontSize_; }
  void setMeasureFontSize(int pixelSize);
  qreal measuredWidth() const;
  // What the measure found for `text` at `pixelSize`, kept by the chat.
  Q_INVOKABLE void rememberMeasuredWidth(const QString& text, int pixelSize, qreal width);

  // The body views call this when a selection in them was cleared.
  Q_INVOKABLE void endSelectionMode();
  // A press on the body: a second one within 400 ms turns selection on.
  Q_INVOKABLE void pointerPressed(qint64 atMs);

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 Q_SIGNALS:
  void inputsChanged();
  void stateChanged();
  // The streamed text grew (the chat follows its end).
  void streamTextChanged(const QString& messageId);

 private:
  void start();
  void applyChange(const Inputs& old);
  void updateRenderedText(const QString& text, bool useCache);
  ChatMarkdownRenderResultPtr buildRenderResult(const QString& text, bool useCache);
  void subscribeStreamText();
  void dropStream();
  void onStreamText(const QString& text);
  void onStreamDone();
  QString currentText() const;
  QString textOrLastRendered(const QString& text, bool flag) const;
  QString lastStreamText() const;
  QString withoutAttachmentLines(const QString& text) const;
  StreamingTextStore* store() const;
  const MarkdownRendering* rendering() const;

  QPointer<ChatCtrl> chat_;
  StreamingTextStore* store_ = nullptr;
  const MarkdownRendering* rendering_ = nullptr;
  Inputs in_;
  // The inputs last applied, while the row is pooled.
  std::optional<Inputs> beforePool_;
  bool pooled_ = false;
  bool started_ = false;
  int measureFontSize_ = 0;
  bool complete_ = true;
  ChatMarkdownRenderResultPtr result_;
  bool overLimit_ = false;
  bool streamSettled_ = true;
  bool wasStreamed_ = false;
  QString lastStreamedText_;
  QPointer<LiveTextStream> live_;
  QList<QMetaObject::Connection> liveConnections_;
  bool selectionEnabled_ = true;
  std::optional<qint64> lastPointerDownAt_;
  QString fullText_;
  int fullRenders_ = 0;
  int renderGeneration_ = 0;
};

}  // namespace nolu
