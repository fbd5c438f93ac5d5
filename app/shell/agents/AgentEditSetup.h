#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace nolu {

class AgentEditController;
class Container;

// What the agent pages close and ask with: the close pops the page once the
// current event is done (a page may close from its first look-up); the
// question is the app's confirm dialog with a destructive confirm button.
void closeAgentPage(QVariant result);
QCoro::Task<bool> confirmOnAgentPage(QString title, QString message, QString confirmLabel);

// The agent edit page's controller over the program's services: categories,
// feature flags, friends for the "@" references, the avatar picker and
// cropper, the clipboard, links through the app's link check.
std::unique_ptr<AgentEditController> makeAgentEditController(Container& container, const QVariant& arguments);

}  // namespace nolu
