// The folders of a chat agent's host, listed and created by the agent over
// a real IM link to the development back end, from a real folder.
#include "ChatTestFixture.h"
#include "QtPrinters.h"
#include "chat/actions/AgentHostFolders.h"

#include <gtest/gtest.h>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace nolu::test {
namespace {

// Lends a temporary folder to the development server as the agent's root, asks for listings and
// new folders through AgentHostFolders, and compares the answers with the disk. SetUp connects the
// link before a test sends its requests. The HostFolder has to outlive those requests, since the
// folder on disk is deleted with it. waitFor runs the event loop until the answer is in.
class AgentHostFoldersEndToEnd : public ChatEndToEnd {
 protected:
  void SetUp() override {
    ChatEndToEnd::SetUp();
    connectLink();
  }
};

// A host folder with a sub-folder and a file, lent to the demo agent.
class HostFolder {
 public:
  explicit HostFolder(dev::DevServer& server) {
    QDir(dir_.path()).mkpath(QStringLiteral("src"));
    QFile note(dir_.filePath(QStringLiteral("notes.md")));
    if (note.open(QIODevice::WriteOnly)) note.write("# notes");
    note.close();
    server.hostFiles()->setRoot(dir_.path());
    // The server gets the path as it is, but the listing is expected with symbolic links resolved,
    // so the root to compare with is the canonical path. It is empty if the folder does not exist,
    // which ok() catches.
    root_ = QFileInfo(dir_.path()).canonicalFilePath();
  }
  bool ok() const { return dir_.isValid() && !root_.isEmpty(); }
  const QString& root() const { return root_; }

 private:
  QTemporaryDir dir_;
  QString root_;
};

TEST_F(AgentHostFoldersEndToEnd, TheAgentListsItsHostsDefaultFolderWithItsRealPathAndMachine) {
  const HostFolder host(*server_);
  ASSERT_TRUE(host.ok());
  AgentHostFolders folders(*im_, QStringLiteral("agent-1"), session_);
  const RemoteListing listing = QCoro::waitFor(folders.list(std::nullopt, false));
  ASSERT_TRUE(listing.ok) << listing.error.toStdString();
  EXPECT_EQ(listing.currentPath, host.root());
  EXPECT_FALSE(listing.machineName.isEmpty());
  QStringList names;
  // A slash marks directories, so one comparison checks both the kind of each entry and the order:
  // notes.md, then src/.
  for (const RemoteFileEntry& e : listing.entries)
    names.append(e.name + (e.isDirectory ? QStringLiteral("/") : QString()));
  EXPECT_EQ(names, (QStringList{QStringLiteral("notes.md"), QStringLiteral("src/")}));
}

TEST_F(AgentHostFoldersEndToEnd, TheAgentCreatesAFolderWhereTheUserIs) {
  const HostFolder host(*server_);
  ASSERT_TRUE(host.ok());
  AgentHostFolders folders(*im_, QStringLiteral("agent-1"), session_);
  const auto created =
      QCoro::waitFor(folders.createFolder(host.root() + QStringLiteral("/src"), QStringLiteral("out")));
  ASSERT_TRUE(created.folder.has_value()) << created.error.toStdString();
  EXPECT_EQ(created.folder->path, host.root() + QStringLiteral("/src/out"));
  EXPECT_TRUE(QFileInfo(host.root() + QStringLiteral("/src/out")).isDir());
  // The same name a second time must fail with a message rather than hand back the existing
  // folder.
  const auto again = QCoro::waitFor(folders.createFolder(host.root() + QStringLiteral("/src"), QStringLiteral("out")));
  EXPECT_FALSE(again.folder.has_value());
  EXPECT_FALSE(again.error.isEmpty());
}

TEST_F(AgentHostFoldersEndToEnd, AFolderOutsideTheHostsFolderIsRefusedInTheAgentsWords) {
  const HostFolder host(*server_);
  ASSERT_TRUE(host.ok());
  AgentHostFolders folders(*im_, QStringLiteral("agent-1"), session_);
  const RemoteListing outside = QCoro::waitFor(folders.list(QStringLiteral("/etc"), false));
  EXPECT_FALSE(outside.ok);
  EXPECT_FALSE(outside.error.isEmpty());
  const auto climbing = QCoro::waitFor(folders.createFolder(host.root(), QStringLiteral("../escape")));
  EXPECT_FALSE(climbing.folder.has_value());
  // Looks beside the root, where "../escape" would land, so a refusal that came after the folder
  // was made would still fail the test.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(host.root()).dir().filePath(QStringLiteral("escape"))));
}

}  // namespace
}  // namespace nolu::test
