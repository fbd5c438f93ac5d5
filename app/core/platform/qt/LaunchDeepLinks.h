#pragma once

#include "core/platform/DeepLinks.h"

#include <QStringList>

namespace nolu {

// Links on the desktop: the desktop entry starts the program with the link
// as an argument ("nolu %u"); a start while the program runs hands its link
// to the running instance, which emits it as linkReceived.
class LaunchDeepLinks : public DeepLinks {
  Q_OBJECT
 public:
  explicit LaunchDeepLinks(QStringList arguments, QObject* parent = nullptr)
      : DeepLinks(parent), arguments_(std::move(arguments)) {}
  QCoro::Task<PlatformResult<QString>> initialLink() override;

 private:
  QStringList arguments_;
};

// The links among command-line arguments: those that are no options and name
// a scheme ("…://…"). A program path among them is none.
QStringList linkArguments(const QStringList& arguments);

}  // namespace nolu
