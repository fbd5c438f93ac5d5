#pragma once

namespace nolu {

class Container;
class ImService;
class LocalDb;

// The store's trouble as the user sees it: a damaged file (set aside by the
// store) brings a fresh start of the signed-in user's messages from the
// server, as clearing the local data does, and a toast saying where the old
// file was kept; actions failing for a locked store or a refusing disk say
// so (at most once a minute), and what was not stored comes again from the
// server, which nothing acknowledged.
void followStoreTrouble(Container& c, ImService& im, LocalDb& db);

}  // namespace nolu
