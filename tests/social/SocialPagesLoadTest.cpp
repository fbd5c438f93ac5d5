// Every page and dialog of the contacts loads in an engine of its own.
#include "conversations/view/ConversationViews.h"

#include <gtest/gtest.h>
#include <QQmlComponent>
#include <QQmlEngine>

namespace nolu {
namespace {

TEST(SocialPagesLoad, EachFileCompiles) {
  // The pages use the conversation list's title bar parts: its module loads
  // with its library, as in the program.
  ASSERT_NE(ConversationViews::staticMetaObject.className(), nullptr);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  for (const char* file :
       {"ContactsPage", "AddFriendDialog", "CreateGroupDialog", "FriendRequestsPage", "AccountInfoPage",
        "AccountInfoRemarkDialog", "MyQrDialog", "GroupQrDialog", "UserQrScannerView"}) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Nolu/Social/qml/%1.qml").arg(QLatin1String(file))));
    EXPECT_TRUE(component.isReady()) << file << ": " << component.errorString().toStdString();
  }
}

}  // namespace
}  // namespace nolu
