#pragma once

#include "calls/controller/CallNeighbours.h"

namespace nolu {

class ImService;

// The IM service as the call controller's link.
class ImCallLink final : public CallLink {
  Q_OBJECT
 public:
  explicit ImCallLink(ImService& im, QObject* parent = nullptr);
  bool isConnected() const override;
  bool isAuthenticated() const override;
  bool sendAuthed(const Json& packet) override;

 private:
  ImService& im_;
};

}  // namespace nolu
