/*
 * Works out the size of a view tree for a proposal and places its views in absolute frames. Sizing
 * runs first, from the root down with proposals and back up with sizes; placing then walks the
 * tree again, repeats the proposals that sizing used and turns the sizes into frames. Both passes
 * go through one engine that remembers sizes by view, proposal and stack axis, so placing mostly
 * reads answers already worked out. A proposal with no length on an axis asks for the ideal
 * length, 0 for the least and infinity for the most a view takes.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/symbol.h"

namespace zorvat {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// What a shape or colour takes when asked for its ideal size.
constexpr double kShapeIdealSide = 10;
// The thickness of a divider.
constexpr double kDividerThickness = 1;

// The axis of the stack a view sits in directly, which decides which way spacers grow and
// dividers run.
enum class StackContext : std::uint8_t { none, horizontal, vertical };

// The view is told by its address, so the tree must stay where it is while an engine works on it.
// The stack axis is part of the key because a spacer or a divider takes another size in a row than
// in a column.
struct CacheKey {
  const View* view;
  ProposedSize proposal;
  StackContext context;
  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& key) const {
    auto bits = [](const std::optional<double>& d) -> std::uint64_t {
      if (!d) {
        return 0x9e3779b97f4a7c15ULL;
      }
      std::uint64_t out = 0;
      std::memcpy(&out, &*d, sizeof out);
      return out;
    };
    std::size_t h = std::hash<const void*>()(key.view);
    h ^= bits(key.proposal.width) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= bits(key.proposal.height) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(key.context);
  }
};

// A length a view asked for: never negative, never NaN.
double sane(double length) { return length > 0 ? length : 0; }

std::optional<double> sane(std::optional<double> length) {
  return length ? std::optional(sane(*length)) : std::nullopt;
}

struct TextKey {
  const TextNode* text;
  std::optional<double> width;
  int maxLines;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& key) const {
    return CacheKeyHash()({nullptr, {key.width, std::nullopt}, StackContext::none}) ^
           std::hash<const void*>()(key.text) ^ static_cast<std::size_t>(key.maxLines) * 0x9e3779b97f4a7c15ULL;
  }
};

// No length stays no length, so the child is still asked for its ideal size; a given one stops at
// 0, as when 10 points lose 24.
std::optional<double> inset(std::optional<double> length, double amount) {
  if (!length) {
    return std::nullopt;
  }
  return std::max(0.0, *length - amount);
}

double alignedOffset(double free, HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::center:
      return free / 2;
    case HorizontalAlignment::trailing:
      return free;
  }
  return 0;
}

double alignedOffset(double free, VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return 0;
    case VerticalAlignment::center:
      return free / 2;
    case VerticalAlignment::bottom:
      return free;
  }
  return 0;
}

// A child larger than the frame is not shrunk: 140 wide in a frame of 100, the free space is -40,
// so centred it starts 20 before the frame and trailing it starts 40 before.
Rect alignIn(const Rect& frame, Size size, Alignment alignment) {
  return {frame.x + alignedOffset(frame.width - size.width, alignment.horizontal),
          frame.y + alignedOffset(frame.height - size.height, alignment.vertical), size.width, size.height};
}

// One axis of a flexible frame: what the child is offered.
std::optional<double> clampProposal(std::optional<double> proposed, std::optional<double> ideal,
                                    std::optional<double> minimum, std::optional<double> maximum) {
  // An ideal length counts only when nothing is proposed, and with neither the child is asked for
  // its own ideal, whatever the bounds. The minimum is applied last, so it wins over a smaller
  // maximum. With a maximum of 300, an offer of 500 becomes 300.
  std::optional<double> offer = proposed ? proposed : ideal;
  if (!offer) {
    return std::nullopt;
  }
  double value = *offer;
  if (maximum) {
    value = std::min(value, *maximum);
  }
  if (minimum) {
    value = std::max(value, *minimum);
  }
  return value;
}

// One axis of a flexible frame: its own size, from the child's and what it was offered.
double clampSize(double child, std::optional<double> proposed, std::optional<double> minimum,
                 std::optional<double> maximum) {
  // With no bounds the frame is the child's size. A minimum alone lets it shrink to the offer:
  // child 150, offer 120, minimum 100 gives 120. A maximum lets it grow to the offer: child 50,
  // offer 200, maximum 300 gives 200, and an offer of 400 gives 300.
  double size = child;
  if (minimum) {
    size = std::max(*minimum, proposed ? std::min(size, *proposed) : size);
  }
  if (maximum) {
    size = std::min(*maximum, proposed ? std::max(size, *proposed) : size);
  }
  return size;
}

class Engine {
 public:
  explicit Engine(TextMeasurer& measurer) : measurer_(measurer) {}

  Size size(const View& view, ProposedSize proposal, StackContext context) {
    // Cleaned lengths keep the cache sound: NaN would never equal itself, and -0.0 would equal 0.0
    // yet have other bits to hash.
    proposal = {sane(proposal.width), sane(proposal.height)};
    const CacheKey key{&view, proposal, context};
    if (auto found = cache_.find(key); found != cache_.end()) {
      return found->second;
    }
    const Size measured = computeSize(view, proposal, context);
    // Stored only after the recursion, which adds entries of its own. A stack sizes a child up to
    // three times and placing asks again, so without the cache the work would multiply with each
    // level of nesting.
    cache_.emplace(key, measured);
    return measured;
  }

  // Places `view`, sized for `p`, in `frame` (whose size is size(view, p)), and its children as
  // they were sized: each is offered again what it was offered when its parent was measured.
  void place(const View& view, ProposedSize p, const Rect& frame, PlacedView& out) {
    p = {sane(p.width), sane(p.height)};
    out.view = &view;
    out.frame = frame;
    // Sized before any child is placed, because the calls below fill these elements through
    // references. Placed children match the view's children index for index.
    out.children.resize(view.children.size());
    if (const auto* stack = view.as<StackNode>()) {
      placeStack(view, *stack, p, frame, out);
    } else if (const auto* text = view.as<TextNode>()) {
      out.maxLines = textLayout(*text, p).second;
    } else if (const auto* padding = view.as<PaddingNode>()) {
      const EdgeInsets& e = padding->insets;
      const Rect inner{frame.x + e.leading, frame.y + e.top, frame.width - e.leading - e.trailing,
                       frame.height - e.top - e.bottom};
      placeChild(view, 0, inner, childOffer(view, p), Alignment::center(), out);
    } else if (const auto* fixedFrame = view.as<FrameNode>()) {
      placeChild(view, 0, frame, childOffer(view, p), fixedFrame->alignment, out);
    } else if (const auto* flexible = view.as<FlexibleFrameNode>()) {
      placeChild(view, 0, frame, childOffer(view, p), flexible->alignment, out);
    } else if (view.as<FixedSizeNode>()) {
      placeChild(view, 0, frame, childOffer(view, p), Alignment::center(), out);
    } else if (const auto* scroll = view.as<ScrollNode>()) {
      placeScrolled(view, *scroll, p, frame, out);
    } else if (const auto* background = view.as<BackgroundNode>()) {
      placeLayered(view, p, background->alignment, frame, out);
    } else if (const auto* overlay = view.as<OverlayNode>()) {
      placeLayered(view, p, overlay->alignment, frame, out);
    } else {
      // Clip, opacity, shadow and compositing group take their content's frame.
      for (std::size_t i = 0; i < view.children.size(); ++i) {
        place(view.children[i], p, frame, out.children[i]);
      }
    }
  }

 private:
  Size computeSize(const View& view, ProposedSize p, StackContext context) {
    if (const auto* stack = view.as<StackNode>()) {
      return stackSize(view, *stack, p);
    }
    if (const auto* spacer = view.as<SpacerNode>()) {
      return spacerSize(*spacer, p, context);
    }
    if (view.as<DividerNode>()) {
      // A divider offered no length to run along takes 0 there, so it does not stretch a stack
      // that is being asked for its ideal size.
      return context == StackContext::horizontal ? Size{kDividerThickness, p.height.value_or(0)}
                                                 : Size{p.width.value_or(0), kDividerThickness};
    }
    if (const auto* text = view.as<TextNode>()) {
      Size measured = textLayout(*text, p).first.size;
      // A stack probes with an infinite width; the text then reports the width it measured, not
      // infinity.
      if (text->fillsWidth && p.width && std::isfinite(*p.width)) {
        measured.width = std::max(measured.width, *p.width);
      }
      return measured;
    }
    if (const auto* symbol = view.as<SymbolNode>()) {
      const double side = symbolSide(symbol->font.value_or(Font{}).size);
      return {side, side};
    }
    if (view.as<ShapeNode>()) {
      return {p.width.value_or(kShapeIdealSide), p.height.value_or(kShapeIdealSide)};
    }
    if (view.children.empty()) {
      return {};
    }
    const View& child = view.children[0];
    const ProposedSize offer = childOffer(view, p);
    if (const auto* padding = view.as<PaddingNode>()) {
      const EdgeInsets& e = padding->insets;
      // Padding passes no stack axis on, and neither do frames, fixed sizes or scrolls: a spacer
      // directly inside them grows both ways instead of along the stack.
      const Size inner = size(child, offer, StackContext::none);
      return {sane(inner.width + e.leading + e.trailing), sane(inner.height + e.top + e.bottom)};
    }
    if (const auto* frame = view.as<FrameNode>()) {
      const std::optional<double> width = sane(frame->width);
      const std::optional<double> height = sane(frame->height);
      if (width && height) {
        return {*width, *height};
      }
      const Size inner = size(child, offer, StackContext::none);
      return {width.value_or(inner.width), height.value_or(inner.height)};
    }
    if (const auto* f = view.as<FlexibleFrameNode>()) {
      const Size inner = size(child, offer, StackContext::none);
      // When nothing is proposed, the clamped ideal stands in for the offer: ideal 200, maximum
      // 300 and a child of 50 give 200, not 50.
      return {clampSize(inner.width, p.width ? p.width : offer.width, f->minWidth, f->maxWidth),
              clampSize(inner.height, p.height ? p.height : offer.height, f->minHeight, f->maxHeight)};
    }
    if (view.as<FixedSizeNode>()) {
      return size(child, offer, StackContext::none);
    }
    if (view.as<ScrollNode>()) {
      const Size content = size(child, offer, StackContext::none);
      // Content shorter than the offer keeps its height: 100 in an offer of 300 stays 100, while
      // 500 gives 300 and the rest is reached by scrolling.
      return {content.width, p.height ? std::min(content.height, *p.height) : content.height};
    }
    // Background, overlay, clip, opacity, shadow, group: the content's size. A view in a stack
    // keeps the stack's axis through these wrappers, so a spacer with a background still grows.
    return size(child, p, context);
  }

  // What a view with one child offers it when the view itself is offered `p`.
  static ProposedSize childOffer(const View& view, ProposedSize p) {
    // Shared by computeSize and place: a child must be placed with the proposal it was measured
    // with, or its frame and its contents would disagree.
    if (const auto* padding = view.as<PaddingNode>()) {
      const EdgeInsets& e = padding->insets;
      return {inset(p.width, e.leading + e.trailing), inset(p.height, e.top + e.bottom)};
    }
    if (const auto* frame = view.as<FrameNode>()) {
      const std::optional<double> width = sane(frame->width);
      const std::optional<double> height = sane(frame->height);
      return {width ? width : p.width, height ? height : p.height};
    }
    if (const auto* f = view.as<FlexibleFrameNode>()) {
      return {clampProposal(p.width, f->idealWidth, f->minWidth, f->maxWidth),
              clampProposal(p.height, f->idealHeight, f->minHeight, f->maxHeight)};
    }
    if (const auto* fixedSize = view.as<FixedSizeNode>()) {
      return {fixedSize->horizontal ? std::nullopt : p.width, fixedSize->vertical ? std::nullopt : p.height};
    }
    if (view.as<ScrollNode>()) {
      return {p.width, std::nullopt};
    }
    return p;
  }

  static Size spacerSize(const SpacerNode& spacer, ProposedSize p, StackContext context) {
    const auto grow = [&](std::optional<double> offered) { return std::max(spacer.minLength, offered.value_or(0)); };
    switch (context) {
      case StackContext::horizontal:
        return {grow(p.width), 0};
      case StackContext::vertical:
        return {0, grow(p.height)};
      case StackContext::none:
        return {grow(p.width), grow(p.height)};
    }
    return {};
  }

  // The text's measurement for a proposal, and the most lines it shows.
  std::pair<TextMeasurement, int> textLayout(const TextNode& text, ProposedSize p) {
    const Font font = text.font.value_or(Font{});
    // Here 0 stands for no limit, so a node's own limit of 0 or less is raised to 1 to keep it
    // from lifting the limit.
    const int limit = text.lineLimit ? std::max(1, *text.lineLimit) : 0;
    std::optional<double> width = p.width;
    // An infinite width is measured as none, so the text stays unwrapped and both cases share one
    // kept measurement.
    if (width && !std::isfinite(*width)) {
      width.reset();
    }
    TextMeasurement m = measure(text, font, width, limit);
    // Too little height: as many whole lines as fit, at least one.
    if (p.height && std::isfinite(*p.height) && m.size.height > *p.height + 1e-9 && m.lineCount > 1 &&
        m.lineHeight > 0) {
      // For a height of 50 and lines of 20, floor(2.5) gives 2 lines. The small term keeps a
      // quotient that rounding left just under a whole number, such as 2.9999999999, from losing a
      // line.
      const int fitting = std::max(1, static_cast<int>(std::floor(*p.height / m.lineHeight + 1e-9)));
      if (fitting < m.lineCount) {
        m = measure(text, font, width, fitting);
        return {m, fitting};
      }
    }
    return {m, limit};
  }

  // A text's measurement depends on its width and line limit only, however often the stacks above
  // it probe heights: each is measured once per layout.
  TextMeasurement measure(const TextNode& text, const Font& font, std::optional<double> width, int maxLines) {
    const TextKey key{&text, width, maxLines};
    if (auto found = texts_.find(key); found != texts_.end()) {
      return found->second;
    }
    const TextMeasurement m = measurer_.measure(text.text, font, width, maxLines);
    texts_.emplace(key, m);
    return m;
  }

  static bool horizontal(const StackNode& stack) { return stack.kind == StackNode::Kind::horizontal; }

  static StackContext contextOf(const StackNode& stack) {
    switch (stack.kind) {
      case StackNode::Kind::horizontal:
        return StackContext::horizontal;
      case StackNode::Kind::vertical:
        return StackContext::vertical;
      case StackNode::Kind::layered:
        return StackContext::none;
    }
    return StackContext::none;
  }

  struct Offered {
    ProposedSize proposal;
    Size size;
  };

  // What a stack's children are offered, and the sizes they take, when the stack is offered `p`.
  std::pmr::vector<Offered> stackChildSizes(const View& view, const StackNode& stack, ProposedSize p) {
    const std::size_t n = view.children.size();
    const StackContext context = contextOf(stack);
    std::pmr::vector<Offered> sizes(n, &arena_);
    // Sizes go in by child index, because children may be served in another order than they are
    // placed. The offer is kept with the size for placeStack to pass on.
    const auto take = [&](std::size_t i, ProposedSize offered) {
      sizes[i] = {offered, size(view.children[i], offered, context)};
      return sizes[i].size;
    };
    if (stack.kind == StackNode::Kind::layered) {
      for (std::size_t i = 0; i < n; ++i) {
        take(i, p);
      }
      return sizes;
    }
    const bool isHorizontal = horizontal(stack);
    const std::optional<double> along = isHorizontal ? p.width : p.height;
    const std::optional<double> across = isHorizontal ? p.height : p.width;
    const auto offer = [&](std::optional<double> length) {
      return isHorizontal ? ProposedSize{length, across} : ProposedSize{across, length};
    };
    const auto extent = [&](Size s) { return isHorizontal ? s.width : s.height; };
    if (!along) {
      for (std::size_t i = 0; i < n; ++i) {
        take(i, offer(std::nullopt));
      }
      return sizes;
    }
    // Spacers take what is left: the other children are served first, by layout priority, then least
    // flexible first, each offered an equal share, among those of its priority still to come, of
    // what the ones before it left beyond the spacers' minimum lengths and the least that the
    // children of lower priority take.
    std::pmr::vector<std::size_t> spacers(&arena_);
    std::pmr::vector<std::size_t> others(&arena_);
    double spacerMinimum = 0;
    double remaining = *along - stack.spacing * static_cast<double>(n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
      // Only a bare spacer counts here. One wrapped in a background is served with the others,
      // where its infinite flexibility puts it behind the less flexible ones of its priority.
      if (const auto* spacer = view.children[i].as<SpacerNode>()) {
        spacers.push_back(i);
        spacerMinimum += spacer->minLength;
      } else {
        others.push_back(i);
      }
    }
    remaining -= spacerMinimum;
    std::pmr::vector<double> flexibility(n, &arena_);
    std::pmr::vector<double> least(n, &arena_);
    for (std::size_t i : others) {
      // Flexibility is the gap between the size at an offer of 0 and at an infinite one: in a row,
      // a frame of fixed width 40 has 40 - 40 = 0 and goes first within its priority, while a bare
      // shape has an infinite gap and goes late. Ties keep the children's order, as the sort is
      // stable.
      least[i] = extent(size(view.children[i], offer(0.0), context));
      flexibility[i] = extent(size(view.children[i], offer(kInfinity), context)) - least[i];
    }
    const auto priority = [&](std::size_t i) { return view.children[i].priority; };
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
      return priority(a) != priority(b) ? priority(a) > priority(b) : flexibility[a] < flexibility[b];
    });
    // From the back: where each one's priority ends, and the least taken from there on.
    const std::size_t m = others.size();
    std::pmr::vector<std::size_t> groupEnd(m, &arena_);
    std::pmr::vector<double> leastFrom(m + 1, 0.0, &arena_);
    // For priorities 1, 1, 0 with least sizes 30, 20, 10, leastFrom becomes 60, 30, 10, 0 and
    // groupEnd becomes 2, 2, 3.
    for (std::size_t k = m; k-- > 0;) {
      leastFrom[k] = leastFrom[k + 1] + least[others[k]];
      groupEnd[k] = k + 1 < m && priority(others[k + 1]) == priority(others[k]) ? groupEnd[k + 1] : k + 1;
    }
    for (std::size_t k = 0; k < m; ++k) {
      // Continuing that example with 200 to share: the first is offered (200 - 10) / 2 = 95; if it
      // takes 40, the second is offered (160 - 10) / 1 = 150. A child may take more than its
      // share, which leaves less, down to 0, for those after it, and can make the stack longer
      // than its offer.
      const double reserved = leastFrom[groupEnd[k]];
      const double share = std::max(0.0, (remaining - reserved) / static_cast<double>(groupEnd[k] - k));
      remaining -= extent(take(others[k], offer(share)));
    }
    // The minimums held back go into the pot again, and spacerSize enforces them. With 50 left and
    // two spacers, a first one of minimum 30 is offered 25 but takes 30, so the second is offered
    // 20.
    remaining += spacerMinimum;
    for (std::size_t k = 0; k < spacers.size(); ++k) {
      const double share = std::max(0.0, remaining / static_cast<double>(spacers.size() - k));
      remaining -= extent(take(spacers[k], offer(share)));
    }
    return sizes;
  }

  Size stackSize(const View& view, const StackNode& stack, ProposedSize p) {
    const std::pmr::vector<Offered> sizes = stackChildSizes(view, stack, p);
    Size total;
    for (const Offered& offered : sizes) {
      const Size& s = offered.size;
      if (stack.kind == StackNode::Kind::horizontal) {
        total.width += s.width;
        total.height = std::max(total.height, s.height);
      } else if (stack.kind == StackNode::Kind::vertical) {
        total.width = std::max(total.width, s.width);
        total.height += s.height;
      } else {
        total.width = std::max(total.width, s.width);
        total.height = std::max(total.height, s.height);
      }
    }
    // Gaps lie between children only. The check for an empty stack matters: size() - 1 is unsigned
    // and would wrap to a huge count.
    if (stack.kind != StackNode::Kind::layered && !sizes.empty()) {
      const double gaps = stack.spacing * static_cast<double>(sizes.size() - 1);
      (stack.kind == StackNode::Kind::horizontal ? total.width : total.height) += gaps;
    }
    return total;
  }

  void placeStack(const View& view, const StackNode& stack, ProposedSize p, const Rect& frame, PlacedView& out) {
    const std::pmr::vector<Offered> sizes = stackChildSizes(view, stack, p);
    // Rows and columns are packed from the leading or top edge; the alignment acts only across the
    // axis. From x 10 with spacing 8, children 40 and 60 wide start at 10 and 58.
    double cursor = stack.kind == StackNode::Kind::horizontal ? frame.x : frame.y;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Size s = sizes[i].size;
      Rect child;
      if (stack.kind == StackNode::Kind::horizontal) {
        child = {cursor, frame.y + alignedOffset(frame.height - s.height, stack.alignment.vertical), s.width, s.height};
        cursor += s.width + stack.spacing;
      } else if (stack.kind == StackNode::Kind::vertical) {
        child = {frame.x + alignedOffset(frame.width - s.width, stack.alignment.horizontal), cursor, s.width, s.height};
        cursor += s.height + stack.spacing;
      } else {
        child = alignIn(frame, s, stack.alignment);
      }
      place(view.children[i], sizes[i].proposal, child, out.children[i]);
    }
  }

  void placeChild(const View& view, std::size_t index, const Rect& area, ProposedSize offer, Alignment alignment,
                  PlacedView& out) {
    // This must be the context computeSize uses for such a child, or a spacer in it could come out
    // at another size than was measured.
    const Size s = size(view.children[index], offer, StackContext::none);
    place(view.children[index], offer, alignIn(area, s, alignment), out.children[index]);
  }

  // The content at its ideal height, moved up by the offset, which stays within what it overhangs.
  void placeScrolled(const View& view, const ScrollNode& scroll, ProposedSize p, const Rect& frame, PlacedView& out) {
    const ProposedSize offer = childOffer(view, p);
    const Size content = size(view.children[0], offer, StackContext::none);
    const double overhang = std::max(0.0, content.height - frame.height);
    // Content 500 tall in a frame of 300 overhangs by 200, so an offset of 250 becomes 200. A NaN
    // or infinite offset counts as 0; clamp alone would let NaN through.
    const double offset = std::isfinite(scroll.offset) ? std::clamp(scroll.offset, 0.0, overhang) : 0;
    place(view.children[0], offer, {frame.x, frame.y - offset, content.width, content.height}, out.children[0]);
  }

  // Background and overlay: the content fills the frame, the other layer is offered its size.
  void placeLayered(const View& view, ProposedSize p, Alignment alignment, const Rect& frame, PlacedView& out) {
    // The first child alone sets the frame; the second is only fitted to it and may overhang it.
    place(view.children[0], p, frame, out.children[0]);
    placeChild(view, 1, frame, {frame.width, frame.height}, alignment, out);
  }

  TextMeasurer& measurer_;
  // A layout asks for tens of thousands of small blocks, all dropped together when it ends: they
  // come from one arena, freed with the engine.
  std::pmr::monotonic_buffer_resource arena_;
  // Declared after the arena so that the caches are destroyed before it, while their memory is
  // still there.
  std::pmr::unordered_map<CacheKey, Size, CacheKeyHash> cache_{&arena_};
  std::pmr::unordered_map<TextKey, TextMeasurement, TextKeyHash> texts_{&arena_};
};

}  // namespace

Size measureView(const View& view, ProposedSize proposal, TextMeasurer& measurer) {
  return Engine(measurer).size(view, proposal, StackContext::none);
}

// The result points into `root` rather than copying it, so `root` must outlive it and stay in
// place.
PlacedView layoutView(const View& root, ProposedSize proposal, TextMeasurer& measurer) {
  Engine engine(measurer);
  const Size size = engine.size(root, proposal, StackContext::none);
  PlacedView placed;
  engine.place(root, proposal, {0, 0, size.width, size.height}, placed);
  return placed;
}

}  // namespace zorvat
