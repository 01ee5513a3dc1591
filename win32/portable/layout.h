// The box layout of the agreement dialog: components that answer a preferred
// size and take a rectangle, all in client pixels. Pure arithmetic; moving a
// real control is left to the ControlMover a ControlLayout is given. Boxes
// own their children.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quor {

struct SizeHint {
  int width = 0;
  int height = 0;
  bool growsHorizontally = false;
  bool growsVertically = false;

  friend bool operator==(const SizeHint&, const SizeHint&) = default;
};

class LayoutComponent {
 public:
  virtual ~LayoutComponent() = default;
  virtual SizeHint preferredSize() = 0;
  virtual void setBounds(int x, int y, int width, int height) = 0;
};

// Places one control: (control id, x, y, width, height).
using ControlMover = std::function<void(int, int, int, int, int)>;

// One dialog control of a fixed preferred size (already in pixels).
class ControlLayout final : public LayoutComponent {
 public:
  ControlLayout(int controlId, SizeHint size, ControlMover mover)
      : controlId_(controlId), size_(size), mover_(std::move(mover)) {}
  SizeHint preferredSize() override { return size_; }
  void setBounds(int x, int y, int width, int height) override;

 private:
  int controlId_;
  SizeHint size_;
  ControlMover mover_;
};

enum class LayoutAxis { Horizontal, Vertical };

// Empty room of a fixed length along its box's axis, optionally growing
// along it; 0 across.
class Spacer final : public LayoutComponent {
 public:
  Spacer(LayoutAxis axis, int length, bool grows)
      : axis_(axis), length_(length), grows_(grows) {}
  SizeHint preferredSize() override;
  void setBounds(int, int, int, int) override {}

 private:
  LayoutAxis axis_;
  int length_;
  bool grows_;
};

// Children stacked along one axis. Room beyond the preferred sizes goes in
// equal integer shares to the children that grow along the axis; less room
// scales every child down. Each child is asked its preferred size once.
class BoxLayout : public LayoutComponent {
 public:
  void add(std::unique_ptr<LayoutComponent> child);
  SizeHint preferredSize() override;
  void setBounds(int x, int y, int width, int height) override;

 protected:
  explicit BoxLayout(LayoutAxis axis) : axis_(axis) {}

 private:
  const std::vector<SizeHint>& childSizes();

  LayoutAxis axis_;
  std::vector<std::unique_ptr<LayoutComponent>> children_;
  std::optional<std::vector<SizeHint>> sizes_;
};

class VerticalBox final : public BoxLayout {
 public:
  VerticalBox() : BoxLayout(LayoutAxis::Vertical) {}
};

class HorizontalBox final : public BoxLayout {
 public:
  HorizontalBox() : BoxLayout(LayoutAxis::Horizontal) {}
};

// One child inside equal left and right margins and equal top and bottom ones.
class MarginBox final : public LayoutComponent {
 public:
  MarginBox(std::unique_ptr<LayoutComponent> child, int horizontalMargin, int verticalMargin)
      : child_(std::move(child)), horizontal_(horizontalMargin), vertical_(verticalMargin) {}
  SizeHint preferredSize() override;
  void setBounds(int x, int y, int width, int height) override;

 private:
  std::unique_ptr<LayoutComponent> child_;
  int horizontal_;
  int vertical_;
};

}  // namespace quor
