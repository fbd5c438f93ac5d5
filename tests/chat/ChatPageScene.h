#pragma once

// The chat page in a real QML scene over the chat fixture: the controller
// registered as the route binding registers it, the page made from its QML
// file with a route that hands the controller over, in a window of its own.

#include "ChatTestFixture.h"
#include "support/SceneTexts.h"

#include <gtest/gtest.h>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace nolu::test {

// What the page asks of its route: its controller, and the chat menu when
// a test gives one. The container owns the controller, as the route's
// scope does.
class ChatPageRoute : public QObject {
  Q_OBJECT
 public:
  explicit ChatPageRoute(QObject* chat) : chat_(chat) {}
  Q_INVOKABLE QObject* object(const QString& key) const {
    QObject* found = key == QLatin1String("chatCtrl") ? chat_ : key == QLatin1String("chatMenu") ? menu : nullptr;
    if (found) QQmlEngine::setObjectOwnership(found, QQmlEngine::CppOwnership);
    return found;
  }
  QObject* menu = nullptr;

 private:
  QObject* chat_;
};

class ChatPageSceneFixture : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    useSceneStyleAndTexts(texts);
  }
  void TearDown() override {
    closePage();
    ChatEndToEnd::TearDown();
    Translations::setApp(nullptr);
  }

  // Registers the chat's controller as the route binding does: under its
  // tag, its ready hook after the next frame, the session entered.
  ChatCtrl& putChat(const QString& sessionId, const QString& title, const QString& type) {
    RouteArguments r;
    r.name = r.path = QStringLiteral("/chat");
    r.arguments = QVariantMap{
        {QStringLiteral("session_id"), sessionId}, {QStringLiteral("title"), title}, {QStringLiteral("type"), type}};
    tag_ = chatTagFor(sessionId);
    standalone_.account.apiBase = server_->baseUrl();
    ChatCtrl& ctrl = *container_.put(std::make_unique<ChatCtrl>(services(), r), {tag_});
    frames_.pumpFrame();
    QCoreApplication::processEvents();
    frames_.pumpFrame();
    return ctrl;
  }

  // Makes the page over `ctrl` (and the chat menu, when given) and shows it
  // in a window of `size`.
  void showPage(ChatCtrl& ctrl, QSize size, QObject* menu = nullptr) {
    route = std::make_unique<ChatPageRoute>(&ctrl);
    route->menu = menu;
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    prepareEngine(*engine);
    QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Nolu/Chat/qml/ChatPage.qml")));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    page.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"route", QVariant::fromValue<QObject*>(route.get())}})));
    EXPECT_NE(page, nullptr) << component.errorString().toStdString();
    view = std::make_unique<QQuickWindow>();
    view->resize(size);
    page->setParentItem(view->contentItem());
    page->setSize(size);
    view->show();
  }

  // The chat opened on the page, its first messages in.
  ChatCtrl& openPageOf(const QString& sessionId, QSize size, const QString& title, const QString& type) {
    ChatCtrl& ctrl = putChat(sessionId, title, type);
    showPage(ctrl, size);
    loadWindow();
    return ctrl;
  }

  // What a scene adds to the page's engine before the page is made.
  virtual void prepareEngine(QQmlEngine&) {}

  // The page and its window go, as when the route is left; the chat stays
  // open until closeChat().
  void closePage() {
    page.reset();
    view.reset();
    engine.reset();
    route.reset();
  }

  Translations texts;
  std::unique_ptr<ChatPageRoute> route;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> view;
  std::unique_ptr<QQuickItem> page;
};

// The shown tile of a message's file, by the file's name.
inline QQuickItem* fileTile(QQuickItem* item, const QString& fileName) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName().startsWith(u"chat_message_attachment_tile_") &&
      item->property("info").value<QJSValue>().property("label").toString() == fileName)
    return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = fileTile(child, fileName)) return found;
  return nullptr;
}

}  // namespace nolu::test
