// The AI gateway from where a user starts: signed in on the home page, the
// system tab from the rail, its providers tab against the development back
// end's gateway: the balance, a top-up whose pay link reaches the desktop's
// URL opener, a model mapping added and shown with its price, and the usage
// ledger. With NOLU_SHOTS_DIR set, the frames are saved there.
#include "DevGateway.h"
#include "ProgramAgainstDevServer.h"
#include "SceneWaits.h"
#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "core/toast/ToastService.h"
#include "system/gateway/GatewayMoney.h"

#include <QDir>

using namespace nolu;
using namespace nolu::test;

namespace {

constexpr int kWaitMs = 30'000;

class GatewayProgram : public ProgramAgainstDevServer {
 protected:
  void SetUp() override {
    ProgramAgainstDevServer::SetUp();
    Translations::app().setLocale(fallbackLocale());
  }
  void TearDown() override {
    ProgramAgainstDevServer::TearDown();
    Translations::app().setLocale(fallbackLocale());
  }
  QQuickItem* waitFind(const QString& name) {
    QQuickItem* item = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (item = findVisible(window, name)) != nullptr; }, kWaitMs))
        << name.toStdString();
    return item;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(test::waitUntilAtRest(item, kWaitMs));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  QString textOf(const QString& name) {
    QQuickItem* item = findVisible(window, name);
    return item ? item->property("text").toString() : QString();
  }
  void followToasts() {
    QObject::connect(ToastService::app(), &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) toasts << ToastService::app()->messageAt(row);
                     });
  }
  bool inside(const QString& name) {
    QQuickItem* item = findVisible(window, name);
    if (!item) return false;
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return r.left() >= 0 && r.right() <= window->width() + 0.5;
  }
  // Signed in from the login page; the system tab from the rail, then its
  // providers tab.
  void openProviders(QSize size) {
    window = showProgram(size);
    ASSERT_NE(window, nullptr);
    followToasts();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.find<LoginController>() != nullptr; }, kWaitMs));
    container.find<LoginController>()->login(QStringLiteral("alice"), server->password(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return currentRoute() == QStringLiteral("/home"); }, kWaitMs));
    click(waitFind(QStringLiteral("railItem5")));
    click(waitFind(QStringLiteral("systemTab_2")));
    ASSERT_NE(waitFind(QStringLiteral("gatewayBalance")), nullptr);
  }
  void saveShot(const QString& name) {
    const QString dir = qEnvironmentVariable("NOLU_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(400);  // dialogs fade in
    EXPECT_TRUE(waitForFrames(window, 3));
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  }

  void readsAtBothWidths(const char* theme);

  QQuickWindow* window = nullptr;
  QStringList toasts;
};

TEST_F(GatewayProgram, TheUserTopsUpAddsAMappingAndReadsTheLedger) {
  ASSERT_NO_FATAL_FAILURE(openProviders({1280, 900}));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return textOf(QStringLiteral("gatewayBalance")) ==
               i18n("gateway_relay_balance_amount").arg(formatAmount("12.50"));
      },
      kWaitMs))
      << textOf(QStringLiteral("gatewayBalance")).toStdString();

  // A top-up: PayPal, an amount refused first, then one ordered; the pay
  // link goes to the desktop's opener and the dialog closes.
  click(waitFind(QStringLiteral("gatewayTopUpButton")));
  ASSERT_NE(waitFind(QStringLiteral("gatewayTopUpDialog")), nullptr);
  click(waitFind(QStringLiteral("gatewayChannel_1")));
  EXPECT_EQ(textOf(QStringLiteral("gatewayAmountPrefix")), QStringLiteral("$"));
  EXPECT_EQ(textOf(QStringLiteral("gatewayAmountHint")), i18n("gateway_relay_amount_usd_hint"));
  click(waitFind(QStringLiteral("gatewayAmountField")));
  type(QStringLiteral("1.234"));
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(i18n("gateway_relay_invalid_amount")); }, kWaitMs));
  EXPECT_NE(findVisible(window, QStringLiteral("gatewayTopUpDialog")), nullptr) << "stays open with the amount";
  QQuickItem* field = waitFind(QStringLiteral("gatewayAmountField"));
  ASSERT_NE(field, nullptr);
  field->setProperty("text", QString());
  type(QStringLiteral("10.50"));
  saveShot(QStringLiteral("gateway-topup-1280-light-en_US"));
  click(waitFind(QStringLiteral("gatewayGoPay")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !platform.urls->opened.isEmpty(); }, kWaitMs));
  EXPECT_EQ(platform.urls->opened.first().scheme(), QStringLiteral("https"));
  EXPECT_EQ(server->gateway()->topUpRequests().back()["amount"], "10.50");
  EXPECT_EQ(server->gateway()->topUpRequests().back()["currency"], "USD");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return findVisible(window, QStringLiteral("gatewayTopUpDialog")) == nullptr; }, kWaitMs));
  EXPECT_TRUE(toasts.contains(i18n("gateway_relay_pay_opened")));

  // A mapping from a suggestion to the first model, shown with its price.
  click(waitFind(QStringLiteral("gatewayAddMapping")));
  click(waitFind(QStringLiteral("gatewaySuggestion_gpt-5")));
  saveShot(QStringLiteral("gateway-mapping-dialog-1280-light-en_US"));
  click(waitFind(QStringLiteral("gatewayMappingAdd")));
  QQuickItem* mapping = waitFind(QStringLiteral("gatewayMapping_gpt-5"));
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->property("subtitle").toString(),
            i18n("gateway_relay_price").arg(QStringLiteral("3"), QStringLiteral("15")));
  EXPECT_TRUE(toasts.contains(i18n("gateway_relay_saved")));

  // The ledger: a failed call's cost exactly as the gateway wrote it.
  click(waitFind(QStringLiteral("gatewayTab_1")));
  QQuickItem* row = waitFind(QStringLiteral("gatewayLedgerRow_1"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->property("amount").toString(), i18n("gateway_relay_cost").arg(QStringLiteral("0.0000001")));
  click(waitFind(QStringLiteral("gatewayTab_2")));
  EXPECT_NE(waitFind(QStringLiteral("gatewayTopUpRow_0")), nullptr);
}

// The page at 700 and 1920 pixels, English and Chinese, in one theme: the
// balance card and the settings fit the window.
void GatewayProgram::readsAtBothWidths(const char* theme) {
  platform.prefs->setString(QStringLiteral("app_theme_mode"), QString::fromLatin1(theme));
  ASSERT_NO_FATAL_FAILURE(openProviders({1920, 1080}));
  ASSERT_NE(waitFind(QStringLiteral("gatewayDefaultModelCard")), nullptr);
  for (const char* locale : {"en_US", "zh_CN"}) {
    SCOPED_TRACE(locale);
    Translations::app().setLocale(parseSupportedLocale(QString::fromLatin1(locale)));
    for (const int width : {1920, 700}) {
      window->resize(width, width == 700 ? 900 : 1080);
      EXPECT_TRUE(QTest::qWaitFor([&] { return inside(QStringLiteral("gatewayBalanceCard")); }, kWaitMs)) << width;
      EXPECT_TRUE(inside(QStringLiteral("gatewayTopUpButton"))) << width;
      EXPECT_TRUE(inside(QStringLiteral("gatewayAddMapping"))) << width;
      EXPECT_TRUE(inside(QStringLiteral("gatewayDefaultModelCard"))) << width;
      saveShot(
          QStringLiteral("gateway-%1-%2-%3").arg(width).arg(QString::fromLatin1(theme), QString::fromLatin1(locale)));
    }
  }
}

TEST_F(GatewayProgram, ThePageReadsAtSevenHundredAndNineteenTwentyPixelsInTheLightTheme) { readsAtBothWidths("light"); }

TEST_F(GatewayProgram, ThePageReadsAtSevenHundredAndNineteenTwentyPixelsInTheDarkTheme) { readsAtBothWidths("dark"); }

}  // namespace
