#pragma once

#include "agent_chat/toolbar/AgentToolbarSnapshot.h"
#include "agent_chat/toolbar/ToolbarDisplay.h"
#include "agent_chat/toolbar/ToolbarLook.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace nolu {

class AgentToolbars;
class AgentWorkQueue;
class ImService;

// What the bar is given of the chat it sits in.
struct AgentToolbarBarDeps {
  AgentToolbars& toolbars;
  AgentWorkQueue& queue;
  ImService& im;
  QString sessionId;
  // The chat's conversation audit: offered and on, and its flip.
  Callback<ToolbarAuditState()> audit;
  Callback<void(bool enabled)> setAuditEnabled;
  // The chat's agent is working (its output state, or a streaming reply).
  Callback<bool()> agentWorking;
  // The agent of the work sessions list: the mentioned agent in a group, the
  // peer agent of a private chat; empty: none.
  Callback<QString()> sessionsAgentId;
  // An agent of the chat's list by id: its name and client type (empty when
  // not listed).
  Callback<std::pair<QString, QString>(const QString& agentId)> agentNameAndClientType;
  // The visitor session of the chat and the REST calls ending or banning it
  // (the result's message empty on success).
  Callback<bool()> isVisitorSession;
  Callback<QCoro::Task<bool>()> closeVisitor;
  Callback<QCoro::Task<bool>()> banVisitor;
  // Inserts text at the composer's caret.
  Callback<void(const QString& text)> insertComposerText;
  // Records a command's use in the recently used skills.
  Callback<void(const QString& key)> recordSkillUse;
  // The chat's file picker over the agent's host.
  Callback<void()> browseRemoteFiles;
  // Asks the user (title, message, confirm label, destructive).
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, bool destructive)> confirm;
  Callback<qint64()> nowMs;
};

// The bar's items in display order, one row per item, with the look already
// worked out. Rows change in place while the item ids stay the same, so the
// focused control keeps its focus when an item starts or stops spinning.
class AgentToolbarItemsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role {
    ItemIdRole = Qt::UserRole + 1,  // the item's id
    KindRole,                       // "button", "select" or "progress"
    LabelRole,                      // the text on the control (none in the compact form)
    BadgeRole,                      // the side pill / badge text
    TooltipRole,                    // hover text
    IconRole,                       // icon asset, "" for none
    LoadingRole,                    // spins
    InactiveRole,                   // not tappable
    BackgroundRole,                 // tone colours
    ForegroundRole,
    GroupStartRole,  // the first item of a group after another group
    AccessibleNameRole,
    OptionCountRole,  // selects: the number of options
    UsesSheetRole,    // selects: eight options or more
    RingLabelRole,    // progress: the centre text
    PercentRole,      // progress: the gauge value
    WindowMsRole,     // progress: the rate-limit window, 0 for a plain ring
    ResetAtMsRole,    // progress: the reset time in epoch ms
    GroupKeyRole,     // the group's key
  };
  Q_ENUM(Role)

  struct Row {
    AgentToolbarItem item;  // as decorated
    QString kind;
    QString label;
    QString badge;
    QString icon;
    bool inactive = false;
    ToolbarTone tone;
    bool groupStart = false;
    QString groupKey;
    QString ringLabel;
    qint64 windowMs = 0;
    qint64 resetAtMs = 0;
    bool operator==(const Row&) const = default;
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return int(rows_.size()); }
  // The rows shown (a long run of new rows arrives over a few turns).
  const QList<Row>& rows() const { return rows_; }
  void setRows(QList<Row> rows);
  static constexpr qsizetype kRowsATurn = 8;

 Q_SIGNALS:
  void countChanged();

 private:
  void step();
  void apply(QList<Row> rows);

  QList<Row> rows_;
  QList<Row> target_;  // what the rows become
  bool stepQueued_ = false;
};

// The agent toolbar above an agent chat's composer: shown while the open
// session has a visible snapshot, drawn from it (pending, queue count,
// groups, look), and the tap handler of every item: local actions, selects,
// progress gauges and server actions (asked for confirmation when the item
// says so, then sent as `agent_toolbar_action`).
class AgentToolbarBar : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(bool compact READ compact NOTIFY changed)
  Q_PROPERTY(QObject* items READ itemsObject CONSTANT)
  Q_PROPERTY(QVariantMap metrics READ metricsMap NOTIFY metricsChanged)
  // Inputs from the view.
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY metricsChanged)
  Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY metricsChanged)
  Q_PROPERTY(QColor primaryColour MEMBER primary_ WRITE setPrimaryColour NOTIFY changed)
  Q_PROPERTY(QColor onSurfaceColour MEMBER onSurface_ WRITE setOnSurfaceColour NOTIFY changed)
  Q_PROPERTY(QColor surfaceColour MEMBER surface_ WRITE setSurfaceColour NOTIFY changed)
  Q_PROPERTY(QColor disabledColour MEMBER disabled_ WRITE setDisabledColour NOTIFY changed)

 public:
  explicit AgentToolbarBar(AgentToolbarBarDeps deps, QObject* parent = nullptr);
  ~AgentToolbarBar() override;

  bool shown() const { return shown_; }
  bool compact() const { return compact_; }
  AgentToolbarItemsModel& items() { return items_; }
  QObject* itemsObject() { return &items_; }
  ToolbarMetrics metrics() const;
  QVariantMap metricsMap() const;
  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  double textScale() const { return textScale_; }
  void setTextScale(double scale);
  void setPrimaryColour(const QColor& c);
  void setOnSurfaceColour(const QColor& c);
  void setSurfaceColour(const QColor& c);
  void setDisabledColour(const QColor& c);
  // The snapshot the bar shows now (its actions echo it).
  const std::optional<AgentToolbarSnapshot>& displayed() const { return displayed_; }

  // ---- taps (by row) ----
  Q_INVOKABLE void tap(int row);
  // Selects: the options as {id, label, disabled, current} in menu order.
  Q_INVOKABLE QVariantList selectOptions(int row) const;
  Q_INVOKABLE QString selectSheetTitleAt(int row) const;
  Q_INVOKABLE QString selectValueAt(int row) const;
  Q_INVOKABLE void chooseOption(int row, const QString& optionId);
  // The command list of a "client:command_list" item: {name, description,
  // exec} maps, and the choice of one.
  Q_INVOKABLE QVariantList commandsAt(int row) const;
  Q_INVOKABLE QString titleAt(int row) const;
  Q_INVOKABLE void chooseCommand(int row, int commandIndex);
  // The item of a row and the snapshot shown (for the skill panel).
  std::optional<AgentToolbarItem> itemAt(int row) const;
  // A command picked outside the bar's own list: recorded as a use and
  // written into the composer with its slash.
  void chooseCommandEntry(const AgentToolbarCommand& command);
  // A text for the composer at its caret (nothing when blank).
  void insertText(const QString& text);
  // The visitor information rows as {label, value}, empty ones left out.
  Q_INVOKABLE QVariantList visitorInfoRows(const QVariantMap& visitorInfo) const;

  // Rebuilds from the stored state (done on every change it follows).
  void rebuild();
  QCoro::Task<> runTap(AgentToolbarItem item, AgentToolbarSnapshot snapshot, bool compactionBlocked);

 Q_SIGNALS:
  void changed();
  void metricsChanged();
  // Local actions the view opens.
  void queueSheetRequested();
  void sessionsRequested(const QString& agentId, const QString& agentName, const QString& clientType);
  void commandListRequested(int row);
  void visitorInfoRequested();
  void selectSheetRequested(int row);
  void selectMenuRequested(int row);
  void progressDetailRequested(const QString& title, double percent, const QString& detail, const QColor& colour);

 private:
  ToolbarTonePalette palette() const { return {primary_, onSurface_, surface_, disabled_}; }
  const AgentToolbarItemsModel::Row* rowAt(int row) const;
  void send(const QString& event, const AgentToolbarItem& item, const AgentToolbarSnapshot& snapshot,
            const QString& optionId = QString());

  AgentToolbarBarDeps d_;
  AgentToolbarItemsModel items_;
  std::optional<AgentToolbarSnapshot> displayed_;
  std::optional<AgentToolbarSnapshot> received_;
  bool shown_ = false;
  bool compact_ = false;
  double windowWidth_ = 1280;
  double textScale_ = 1.0;
  QColor primary_{0x3D, 0x7B, 0xF7};
  QColor onSurface_{0x1F, 0x23, 0x29};
  QColor surface_{0xFF, 0xFF, 0xFF};
  QColor disabled_{0x9A, 0xA0, 0xA6};
  AliveFlag alive_;
};

}  // namespace nolu
