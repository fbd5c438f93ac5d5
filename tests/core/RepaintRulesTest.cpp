/*
 * Checks when a painted item has to be painted again. A RepaintInputs lists what a picture depends
 * on, with models held by identity and the rest by value, and differsFrom compares two such lists.
 * The first test compares lists from the two helper functions in a table of before and after. The
 * second drives the same comparison through GatedPaintedItem, where a setter calls inputsChanged,
 * the item's paintInputs supplies the new list, and repaintRequests shows whether a repaint
 * followed.
 */
#include "core/paint/GatedPaintedItem.h"
#include "core/paint/RepaintInputs.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <cmath>
#include <memory>

using namespace nolu;

namespace {

struct Diagram {
  int nodes = 3;
};

// The inputs of a diagram painter: the model by identity, then a colour and
// a text style by value.
RepaintInputs diagramInputs(const Diagram* model, QColor accent, QFont style) {
  RepaintInputs in;
  in.identity(model).value(accent).value(style);
  return in;
}

// A usage meter: two clamped percentages, the second optional.
RepaintInputs meterInputs(double used, std::optional<double> second, QColor bar) {
  RepaintInputs in;
  // The percentage is clamped before it is recorded, so 120 and 100 both count as 100 and ask for
  // no repaint.
  in.value(std::clamp(used, 0.0, 100.0)).value(second).value(bar);
  return in;
}

}  // namespace

TEST(RepaintRulesTest, ComparesIdentityForModelsAndValueForTheRest) {
  auto model = std::make_shared<Diagram>();
  auto reparsed = std::make_shared<Diagram>(*model);  // equal content, new object
  // The first case builds the same colour from 0xE6, 0x39, 0x46, so it passes only if colours are
  // compared by value.
  const QColor light("#E63946");
  const QColor dark("#FF5D6A");
  QFont style;
  style.setPixelSize(14);
  QFont bigger = style;
  bigger.setPixelSize(15);

  struct Case {
    const char* name;
    RepaintInputs before;
    RepaintInputs after;
    bool repaint;
  };
  // Not a number is unequal even to itself, so such an input asks for a repaint every time.
  const double nan = std::nan("");
  const Case cases[] = {
      {"same model, equal style", diagramInputs(model.get(), light, style),
       diagramInputs(model.get(), QColor(0xE6, 0x39, 0x46), QFont(style)), false},
      {"equal model newly parsed", diagramInputs(model.get(), light, style),
       diagramInputs(reparsed.get(), light, style), true},
      {"theme switch", diagramInputs(model.get(), light, style), diagramInputs(model.get(), dark, style), true},
      {"text style", diagramInputs(model.get(), light, style), diagramInputs(model.get(), light, bigger), true},
      {"40 and 40.0", meterInputs(40, std::nullopt, light), meterInputs(40.0, std::nullopt, light), false},
      {"40 to 41", meterInputs(40, std::nullopt, light), meterInputs(41, std::nullopt, light), true},
      {"second added at 0", meterInputs(40, std::nullopt, light), meterInputs(40, 0.0, light), true},
      {"clamped alike", meterInputs(120, 5.0, light), meterInputs(100, 5.0, light), false},
      {"not a number", meterInputs(nan, std::nullopt, light), meterInputs(nan, std::nullopt, light), true},
      {"alpha counts", meterInputs(1, std::nullopt, QColor(0, 0, 0, 30)), meterInputs(1, std::nullopt, QColor(0, 0, 0)),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.after.differsFrom(c.before), c.repaint) << c.name;
}

TEST(RepaintRulesTest, GateRepaintsFirstTimeAndThenOnlyOnChange) {
  class Pie : public GatedPaintedItem {
   public:
    void setSlices(std::shared_ptr<const std::vector<double>> slices) {
      slices_ = std::move(slices);
      total_ = 0;
      for (double v : *slices_) total_ += v;
      // This comes last because paintInputs reads both members: called earlier, it would compare a
      // stale list or a half-made total. The list must not be null, as the loop reads through it.
      inputsChanged();
    }
    void paint(QPainter*) override {}

   protected:
    RepaintInputs paintInputs() const override {
      RepaintInputs in;
      in.identity(slices_).value(total_);
      return in;
    }

   private:
    std::shared_ptr<const std::vector<double>> slices_;
    double total_ = 0;
  } pie;

  auto slices = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 3});
  pie.setSlices(slices);
  EXPECT_EQ(pie.repaintRequests(), 1);
  pie.setSlices(slices);  // same list, total recomputed to the same value
  EXPECT_EQ(pie.repaintRequests(), 1);
  // The sum is 6 again, so only the identity of the new list can cause this second repaint.
  pie.setSlices(std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 3}));
  EXPECT_EQ(pie.repaintRequests(), 2);
}
