#pragma once

namespace nolu {

class AuthService;
class ImService;
class LocalDb;

// Attaches the message window, the history reads, the send road and the
// session activity to the service and wires them to the features they call
// (found on the service when a call runs, so attach order does not matter).
// The history's REST client is made on first use and handed to the sign-in
// for its base URL and auth headers; without a sign-in no history is read.
void attachSendFeatures(ImService& im, LocalDb& db, AuthService* auth);

}  // namespace nolu
