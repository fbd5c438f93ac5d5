#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace nolu {

class Clipboard;

// The quick-bind panel's actions: browse for a directory or bind a recent
// one. One bind at a time; a panel that went away during a bind is not
// touched again.
class QuickBindPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat page")
  Q_PROPERTY(bool isBinding READ isBinding NOTIFY changed)
  Q_PROPERTY(QString bindingPath READ bindingPath NOTIFY changed)

 public:
  // Completes with a path, or none when cancelled or failed.
  using Browse = std::function<QCoro::Task<std::optional<QString>>()>;
  // Binds the chat to a path; reports its own failures.
  using Bind = std::function<QCoro::Task<bool>(QString path)>;

  QuickBindPanelState(Browse browse, Bind bind, QObject* parent = nullptr);

  bool isBinding() const { return isBinding_; }
  QString bindingPath() const { return bindingPath_; }

  QCoro::Task<> browseDirectory();
  QCoro::Task<> bindDirectory(QString path);
  Q_INVOKABLE void bindRecent(const QString& path) { bindDirectory(path); }
  Q_INVOKABLE void browse() { browseDirectory(); }

 Q_SIGNALS:
  void changed();

 private:
  void setState(bool binding, const QString& path);
  Browse browse_;
  Bind bind_;
  bool isBinding_ = false;
  QString bindingPath_;
};

// The long message viewer's copy: the whole text, whatever is shown or
// selected; the button turns into a check once copied.
class LongMessageViewerState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the chat page")
  Q_PROPERTY(QString fullText READ fullText CONSTANT)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

 public:
  LongMessageViewerState(QString fullText, Clipboard* clipboard, QObject* parent = nullptr);
  QString fullText() const { return fullText_; }
  bool copied() const { return copied_; }
  Q_INVOKABLE void copyAll();
  // The expand action opens a viewer only for a text.
  static bool canOpen(const QString& fullText) { return !fullText.isEmpty(); }

 Q_SIGNALS:
  void copiedChanged();

 private:
  QString fullText_;
  Clipboard* clipboard_;
  bool copied_ = false;
};

}  // namespace nolu
