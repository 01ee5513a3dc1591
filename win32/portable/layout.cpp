#include "win32/portable/layout.h"

#include <algorithm>
#include <cmath>

namespace quor {

namespace {

// The box algorithm sees its axis as "along" and the other as "across".
struct AxisView {
  int along;
  int across;
  bool growsAlong;
  bool growsAcross;
};

AxisView view(const SizeHint& size, LayoutAxis axis) {
  if (axis == LayoutAxis::Vertical) {
    return {size.height, size.width, size.growsVertically, size.growsHorizontally};
  }
  return {size.width, size.height, size.growsHorizontally, size.growsVertically};
}

}  // namespace

void ControlLayout::setBounds(int x, int y, int width, int height) {
  mover_(controlId_, x, y, width, height);
}

SizeHint Spacer::preferredSize() {
  if (axis_ == LayoutAxis::Vertical) return {0, length_, false, grows_};
  return {length_, 0, grows_, false};
}

void BoxLayout::add(std::unique_ptr<LayoutComponent> child) {
  children_.push_back(std::move(child));
  sizes_.reset();
}

const std::vector<SizeHint>& BoxLayout::childSizes() {
  if (!sizes_) {
    sizes_.emplace();
    for (const auto& child : children_) sizes_->push_back(child->preferredSize());
  }
  return *sizes_;
}

SizeHint BoxLayout::preferredSize() {
  int along = 0;
  int across = 0;
  bool growsAlong = false;
  bool growsAcross = false;
  for (const SizeHint& size : childSizes()) {
    AxisView child = view(size, axis_);
    along += child.along;
    across = std::max(across, child.across);
    growsAlong = growsAlong || child.growsAlong;
    growsAcross = growsAcross || child.growsAcross;
  }
  if (axis_ == LayoutAxis::Vertical) return {across, along, growsAcross, growsAlong};
  return {along, across, growsAlong, growsAcross};
}

void BoxLayout::setBounds(int x, int y, int width, int height) {
  const std::vector<SizeHint>& sizes = childSizes();
  const bool vertical = axis_ == LayoutAxis::Vertical;
  const int room = vertical ? height : width;
  const int roomAcross = vertical ? width : height;

  long long sum = 0;
  int growing = 0;
  for (const SizeHint& size : sizes) {
    AxisView child = view(size, axis_);
    sum += child.along;
    if (child.growsAlong) ++growing;
  }
  // 0 / 0 is not a number and counts as room to spare, like any ratio above 1.
  const double ratio = static_cast<double>(room) / static_cast<double>(sum);
  double scale = 1.0;
  long long extra = 0;
  if (ratio > 1.0 || std::isnan(ratio)) {
    extra = growing > 0 ? (room - sum) / growing : 0;
  } else {
    scale = ratio;
  }

  int position = vertical ? y : x;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    AxisView child = view(sizes[i], axis_);
    const int along = static_cast<int>(std::trunc(child.along * scale)) +
                      static_cast<int>(child.growsAlong ? extra : 0);
    const int across = child.growsAcross ? roomAcross : std::min(roomAcross, child.across);
    if (vertical) {
      children_[i]->setBounds(x, position, across, along);
    } else {
      children_[i]->setBounds(position, y, along, across);
    }
    position += along;
  }
}

SizeHint MarginBox::preferredSize() {
  SizeHint size = child_->preferredSize();
  size.width += 2 * horizontal_;
  size.height += 2 * vertical_;
  return size;
}

void MarginBox::setBounds(int x, int y, int width, int height) {
  child_->setBounds(x + horizontal_, y + vertical_, width - 2 * horizontal_,
                    height - 2 * vertical_);
}

}  // namespace quor
