#include "calls/controller/ImCallLink.h"

#include "im/ImService.h"

namespace nolu {

ImCallLink::ImCallLink(ImService& im, QObject* parent) : CallLink(parent), im_(im) {
  QObject::connect(&im_, &ImService::linkAuthenticated, this, [this] { Q_EMIT authenticated(); });
}

bool ImCallLink::isConnected() const { return im_.isConnected(); }

bool ImCallLink::isAuthenticated() const { return im_.isAuthenticated(); }

bool ImCallLink::sendAuthed(const Json& packet) { return im_.sendPacket(packet, true); }

}  // namespace nolu
