#pragma once

#include <QObject>
#include <QtGlobal>

namespace nolu {

class AppBadge;
class ImService;

// Feeds the application's lifecycle into the IM link: the app becoming
// active after it was inactive, hidden or suspended resumes the link (a pull
// of what was missed when it is up, a reconnect at once when it is not);
// hidden or suspended marks the link as in the background. The network's
// changes are NetworkReconnectService's.
class LinkResumeFeed : public QObject {
  Q_OBJECT

 public:
  LinkResumeFeed(ImService& im, AppBadge& badge, QObject* parent = nullptr);

  void onApplicationStateChanged(Qt::ApplicationState state);

 private:
  ImService& im_;
  AppBadge& badge_;
  bool wasInBackground_ = false;
};

}  // namespace nolu
