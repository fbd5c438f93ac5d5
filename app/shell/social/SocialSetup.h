#pragma once

#include "core/bootstrap/InitStep.h"
#include "core/routes/RouteEntry.h"
#include "core/wiring/Callback.h"
#include "im/inbound/SessionEvents.h"
#include "social/qr/ShareLinkResolver.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

class ShareLinkResolver;

class BindingScope;
class ChatCtrl;
struct ChatMenuGroupEntries;
class HttpClient;
class Container;
class FriendService;
class HomeController;
class ImService;
class SessionService;

// The composition of the contacts subsystem: its start-up services, the
// friend directory the chat and the conversation list read, the friend
// events of the IM link, the contacts tab's controller and the routes of
// its pages.

// The core start-up step of FriendService: made on the default API base
// URL, its client prepared (prepareClient) and attached to the sign-in, and
// the chat's friend directory over it.
StepFactory friendServiceStep(Container& c, std::function<void(HttpClient*)> prepareClient = {});
// The deferred steps of the QR code services.
StepFactory friendQrServiceStep(Container& c);
StepFactory groupQrServiceStep(Container& c);

// What the IM link's session events are given: friend events go to the
// friend service, and the access check of a group the user may have left
// asks the session service for the group's detail. Both are registered
// before the IM service is built.
SessionEventsDeps sessionEventNeighbours(FriendService& friends, SessionService& sessions);
// A group's member change drops the session detail cached for it.
void followMembershipEvents(ImService& im, SessionService& sessions);
// Sign-out and account switch: the friend lists and profiles go.
void resetFriendService(Container& c);

// The contacts badge of the home shell follows the pending requests.
Callback<int()> homeFriendBadge(Container* c);
void followHomeFriendBadge(HomeController& home, Container* c);
// The contacts tab's controller of a home route, exposed as
// "contactsController" (also found by type by the conversations page's add
// menu).
void bindContacts(BindingScope& scope);

// The add menu of the conversations page: "addFriend", "newGroup",
// "scanUserQr"; false when the action is unknown.
bool runSocialAddMenuAction(Container& c, const QString& action);
// The QR scan flow: the scanner page, then a sign-in code of another device,
// a friend's or a group's link, or the error toast.
QCoro::Task<> runQrScanFlow(Container& c);
// A sign-in code of another device: its confirmation and requests; false
// when the text is no such code (the scan flow and links from the desktop).
QCoro::Task<bool> handleQrLoginText(Container& c, QString text);
// How a share link is resolved here: the sign-in, the bases, the pages.
ShareLinkResolverDeps shareLinkResolverDepsOf(Container& c);
// What a share link leads to, as the scan flow reads it: a link opened from
// outside the app (the operating system's handler) goes through one of these
// too, kept for the process so that a link before sign-in waits as its
// pending target.
std::unique_ptr<ShareLinkResolver> makeShareLinkResolver(Container& c);

// The QR pages over the whole window: the user's friend code (the settings
// tab's "my QR code"), a group's invite code (the chat menu), and the
// scanner, which answers the text of the code it read (empty when left).
QCoro::Task<> showMyQrPage(Container& c);
QCoro::Task<> showGroupQrPage(Container& c, QString sessionId, QString groupTitle);
QCoro::Task<QString> showQrScanner();

// The chat menu's group entries (members, my group nickname, the runtime
// settings, the group QR page, the report page) and the copy of the
// session id, for the chat of the menu.
ChatMenuGroupEntries chatMenuGroupEntries(Container& c, ChatCtrl* chat);

// "/account-info", "/friend-requests".
std::shared_ptr<RouteBinding> makeSocialRouteBinding(const QString& bindingName);

}  // namespace nolu
