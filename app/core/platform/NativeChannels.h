#pragma once

#include "core/platform/PlatformResult.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>

namespace nolu {

// Named message channels between the module and native code. The module calls
// methods on a channel and installs handlers for methods that native code
// calls. Nothing native on this platform answers the module's channels: a call
// completes with PlatformError::Kind::NoHandler, and the installed handlers
// wait for a native component that would call them (deliver()).
class NativeChannels {
 public:
  static constexpr const char* kPushTap = "pub.zqv.nolu/push_tap";
  static constexpr const char* kTextDocument = "pub.zqv.nolu/text_document";
  static constexpr const char* kNotifyAction = "pub.zqv.nolu/notify_action";
  static constexpr const char* kAudioSession = "pub.zqv.nolu/audio_session";

  // A call from native code: the method name and its argument (a map, a list
  // or a plain value as the channel's encoding gives it). Handlers answer
  // nothing.
  using Handler = std::function<void(const QString& method, const QVariant& arguments)>;

  virtual ~NativeChannels() = default;

  // Calls a method that native code answers.
  virtual QCoro::Task<PlatformResult<QVariant>> invoke(QString channel, QString method, QVariant arguments);

  // Installs (or with an empty function removes) the handler of a channel.
  void setMethodCallHandler(const QString& channel, Handler handler);
  bool hasMethodCallHandler(const QString& channel) const { return handlers_.contains(channel); }

  // Hands a call from native code to the channel's handler; false when none
  // is installed.
  bool deliver(const QString& channel, const QString& method, const QVariant& arguments);

 private:
  QHash<QString, Handler> handlers_;
};

}  // namespace nolu
