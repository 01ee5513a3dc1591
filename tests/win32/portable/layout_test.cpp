#include "win32/portable/layout.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quor {
namespace {

struct Rect {
  int x, y, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
  }
};

// Records where each control was put.
class Placement {
 public:
  ControlMover mover() {
    return [this](int id, int x, int y, int w, int h) { placed_[id] = {x, y, w, h}; };
  }
  std::unique_ptr<ControlLayout> control(int id, int w, int h, bool growsH = false,
                                         bool growsV = false) {
    return std::make_unique<ControlLayout>(id, SizeHint{w, h, growsH, growsV}, mover());
  }
  Rect at(int id) const { return placed_.at(id); }

 private:
  std::map<int, Rect> placed_;
};

// The agreement dialog's shape, in pixels as the dialog would convert them.
std::unique_ptr<LayoutComponent> agreementLayout(Placement& p) {
  auto buttons = std::make_unique<HorizontalBox>();
  buttons->add(std::make_unique<Spacer>(LayoutAxis::Horizontal, 0, true));
  buttons->add(p.control(15, 60, 23));
  buttons->add(std::make_unique<Spacer>(LayoutAxis::Horizontal, 8, false));
  buttons->add(p.control(14, 60, 23));
  auto column = std::make_unique<VerticalBox>();
  column->add(p.control(10, 450, 33));
  column->add(p.control(13, 450, 244, true, true));
  column->add(std::make_unique<Spacer>(LayoutAxis::Vertical, 23, false));
  column->add(std::move(buttons));
  return std::make_unique<MarginBox>(std::move(column), 12, 13);
}

TEST(LayoutTest, PreferredSizesAddAlongTheBoxAndTakeTheLargestAcross) {
  Placement p;
  auto root = agreementLayout(p);
  EXPECT_EQ(root->preferredSize(), (SizeHint{12 + 450 + 12, 13 + 33 + 244 + 23 + 23 + 13, true, true}));

  HorizontalBox row;
  row.add(p.control(1, 10, 5));
  row.add(std::make_unique<Spacer>(LayoutAxis::Horizontal, 7, false));
  row.add(p.control(2, 20, 9, false, true));
  EXPECT_EQ(row.preferredSize(), (SizeHint{37, 9, false, true}));
  EXPECT_EQ(Spacer(LayoutAxis::Vertical, 4, true).preferredSize(), (SizeHint{0, 4, false, true}));
}

TEST(LayoutTest, AgreementLayoutAtPreferredAndEnlargedSizes) {
  struct Case {
    int width, height;
    Rect description, richEdit, reject, accept;
  };
  const Case cases[] = {
      // Exactly the preferred size: everything as asked, buttons at the right edge.
      {474, 349, {12, 13, 450, 33}, {12, 46, 450, 244}, {12 + 450 - 128, 313, 60, 23},
       {12 + 450 - 60, 313, 60, 23}},
      // Larger: only the rich edit grows; the buttons follow the right and bottom edges.
      {800, 600, {12, 13, 450, 33}, {12, 46, 776, 495}, {12 + 776 - 128, 564, 60, 23},
       {12 + 776 - 60, 564, 60, 23}},
  };
  for (const Case& c : cases) {
    Placement p;
    auto root = agreementLayout(p);
    root->setBounds(0, 0, c.width, c.height);
    EXPECT_EQ(p.at(10), c.description) << c.width;
    EXPECT_EQ(p.at(13), c.richEdit) << c.width;
    EXPECT_EQ(p.at(15), c.reject) << c.width;
    EXPECT_EQ(p.at(14), c.accept) << c.width;
  }
}

TEST(LayoutTest, BoxRulesForSpareAndMissingRoom) {
  struct Case {
    const char* what;
    int height;
    bool firstGrows, secondGrows;
    Rect first, second;
  };
  // Children of preferred heights 30 and 50 in a column 40 wide.
  const Case cases[] = {
      {"spare room split in integer shares, the rest stays empty", 105, true, true,
       {0, 0, 40, 42}, {0, 42, 40, 62}},
      {"spare room to the only grower", 100, false, true, {0, 0, 40, 30}, {0, 30, 40, 70}},
      {"spare room without growers stays empty", 100, false, false, {0, 0, 40, 30}, {0, 30, 40, 50}},
      {"too little room scales every child, truncated", 40, false, true, {0, 0, 40, 15},
       {0, 15, 40, 25}},
      {"scaling truncates toward zero", 27, true, false, {0, 0, 40, 10}, {0, 10, 40, 16}},
      {"no room at all", 0, true, true, {0, 0, 40, 0}, {0, 0, 40, 0}},
  };
  for (const Case& c : cases) {
    Placement p;
    VerticalBox column;
    column.add(p.control(1, 60, 30, false, c.firstGrows));
    column.add(p.control(2, 25, 50, true, c.secondGrows));
    column.setBounds(0, 0, 40, c.height);
    // The first child is wider than the column and does not grow across: it
    // gets the column's width; the second grows across and gets it too.
    EXPECT_EQ(p.at(1), c.first) << c.what;
    EXPECT_EQ(p.at(2), c.second) << c.what;
  }
}

TEST(LayoutTest, EmptyChildrenWithNoRoomAreNotANumberAndKeepTheirSize) {
  Placement p;
  HorizontalBox row;
  row.add(p.control(1, 0, 8, true, false));
  row.add(p.control(2, 0, 3, false, false));
  row.setBounds(5, 6, 0, 10);  // 0 / 0: as spare room, scale 1
  EXPECT_EQ(p.at(1), (Rect{5, 6, 0, 8}));
  EXPECT_EQ(p.at(2), (Rect{5, 6, 0, 3}));
}

TEST(LayoutTest, NarrowChildKeepsItsWidthAndOffsetsCarryThrough) {
  Placement p;
  auto row = std::make_unique<HorizontalBox>();
  row->add(p.control(1, 10, 4));
  row->add(p.control(2, 10, 20, false, true));
  MarginBox margins(std::move(row), 3, 2);
  margins.setBounds(100, 200, 26, 30);
  EXPECT_EQ(p.at(1), (Rect{103, 202, 10, 4}));
  EXPECT_EQ(p.at(2), (Rect{113, 202, 10, 26}));
}

TEST(LayoutTest, ChildrenAreAskedOnce) {
  class Counting final : public LayoutComponent {
   public:
    explicit Counting(int& asked) : asked_(asked) {}
    SizeHint preferredSize() override {
      ++asked_;
      return {5, 5, false, false};
    }
    void setBounds(int, int, int, int) override {}

   private:
    int& asked_;
  };
  int asked = 0;
  VerticalBox column;
  column.add(std::make_unique<Counting>(asked));
  column.preferredSize();
  column.setBounds(0, 0, 10, 10);
  column.setBounds(0, 0, 20, 20);
  column.preferredSize();
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace quor
