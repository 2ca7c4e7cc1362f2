/*
 * Builds each version of the sealed journal by editing the previous one in a single buffer. A
 * render takes the text around the operations from the codec, starts over if the kept bytes no
 * longer fit it, then cuts off the tails, replaces the marked operations, appends the new ones,
 * puts the tails back and seals. The buffer, the operation spans and the saved hash states must
 * all describe the same layout. An operation edited in place must be reported through changed
 * before the next render, since nothing else detects the edit.
 */
#include "workspace/journal_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorvat::workspace {
namespace {

Failure<DoATaskWorkspaceApplyJournalError> invalid() { return Failure(DoATaskWorkspaceApplyJournalError::invalid); }

// Stands in for the seal until the payload is hashed: as long as the real one, so that nothing
// moves when it is written over.
const std::string kSealPlaceholder(64, '0');

}  // namespace

JournalText::JournalText(std::string_view key) : mac_(key) {}

// Repeats and any order are fine, because replaceChanged sorts the list and drops duplicates.
void JournalText::changed(std::size_t index) { changed_.push_back(index); }

void JournalText::startOver(const std::string& payloadHead) {
  bytes_.clear();
  operations_.clear();
  inner_.clear();
  changed_.clear();
  payloadHead_.clear();
  // Cleared before the envelope is built, so an early return leaves the zero by which render
  // recognises the failure.
  envelopeHeadSize_ = 0;
  WorkspaceResult<ApplyJournalCodec::TextFrame> envelope = ApplyJournalCodec::encodeEnvelopeFrame(kSealPlaceholder);
  if (!envelope) {
    return;
  }
  bytes_ = envelope->head;
  envelopeHeadSize_ = bytes_.size();
  envelopeTail_ = envelope->tail;
  bytes_ += payloadHead;
  payloadHead_ = payloadHead;
  // The first state covers the payload's head alone. The envelope's head holds the seal and is
  // never hashed.
  inner_.push_back(mac_.start());
  inner_.back().update(payloadHead);
}

std::size_t JournalText::operationsEnd() const {
  if (operations_.empty()) {
    return envelopeHeadSize_ + payloadHead_.size();
  }
  return operations_.back().offset + operations_.back().size;
}

WorkspaceResult<std::string_view> JournalText::render(const DoATaskWorkspaceApplyJournalPayload& payload) {
  WorkspaceResult<ApplyJournalCodec::TextFrame> frame = ApplyJournalCodec::encodePayloadFrame(payload);
  if (!frame) {
    return Failure(frame.error());
  }
  // A different head would shift every offset and make every saved hash state wrong, and a shorter
  // list would leave spans for operations that are gone. A changed tail needs no restart, as it is
  // written and hashed anew each time.
  if (envelopeHeadSize_ == 0 || frame->head != payloadHead_ || payload.operations.size() < operations_.size()) {
    startOver(frame->head);
    if (envelopeHeadSize_ == 0) {
      return invalid();
    }
  }
  // Taken before anything is appended: with 10 kept operations, hashing resumes at 10, the first
  // new one, unless replaceChanged lowers it, to 3 if operation 3 was marked.
  std::size_t firstChanged = operations_.size();
  WorkspaceResult<void> built = replaceChanged(payload, firstChanged);
  if (built) {
    built = appendNew(payload);
  }
  if (built) {
    bytes_ += frame->tail;
    bytes_ += envelopeTail_;
    built = seal(firstChanged);
  }
  if (!built) {
    // Whatever was half done is dropped: the next render encodes everything again.
    envelopeHeadSize_ = 0;
    return Failure(built.error());
  }
  return std::string_view(bytes_);
}

WorkspaceResult<void> JournalText::replaceChanged(const DoATaskWorkspaceApplyJournalPayload& payload,
                                                  std::size_t& firstChanged) {
  // The old tails go first, so that a change of length moves only the operations after it.
  bytes_.resize(operationsEnd());
  // Ascending order is what allows the loop to stop at the first index past the kept operations.
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  for (const std::size_t index : changed_) {
    if (index >= operations_.size()) {
      break;  // new since the last render: appended whole below
    }
    WorkspaceResult<std::string> encoded = ApplyJournalCodec::encode(payload.operations[index]);
    if (!encoded) {
      return Failure(encoded.error());
    }
    Span& span = operations_[index];
    bytes_.replace(span.offset, span.size, *encoded);
    const std::size_t oldSize = std::exchange(span.size, encoded->size());
    for (std::size_t later = index + 1; later < operations_.size(); ++later) {
      // An operation at 500 growing from 40 to 43 bytes moves the next one from 541 to 544.
      // Subtracting first cannot go below zero, since later operations start beyond the old size.
      operations_[later].offset = operations_[later].offset - oldSize + span.size;
    }
    firstChanged = std::min(firstChanged, index);
  }
  changed_.clear();
  return {};
}

WorkspaceResult<void> JournalText::appendNew(const DoATaskWorkspaceApplyJournalPayload& payload) {
  for (std::size_t index = operations_.size(); index < payload.operations.size(); ++index) {
    WorkspaceResult<std::string> encoded = ApplyJournalCodec::encode(payload.operations[index]);
    if (!encoded) {
      return Failure(encoded.error());
    }
    if (index > 0) {
      bytes_ += ',';
    }
    // Recorded after the comma and before the bytes are added, so the span starts at the operation
    // itself and leaves the comma out.
    operations_.push_back(Span{bytes_.size(), encoded->size()});
    bytes_ += *encoded;
  }
  return {};
}

WorkspaceResult<void> JournalText::seal(std::size_t first) {
  // The copies of the first state only fill the new slots; the loop below overwrites each of them.
  // The state at first is already valid, as first never exceeds the count kept before.
  inner_.resize(operations_.size() + 1, inner_.front());
  Sha256Stream running = inner_[first];
  std::size_t hashed = first == 0 ? envelopeHeadSize_ + payloadHead_.size()
                                  : operations_[first - 1].offset + operations_[first - 1].size;
  for (std::size_t index = first; index < operations_.size(); ++index) {
    const std::size_t end = operations_[index].offset + operations_[index].size;
    // Starts at the end of the previous operation, so the comma between them is hashed too.
    running.update(std::string_view(bytes_).substr(hashed, end - hashed));
    inner_[index + 1] = running;
    hashed = end;
  }
  // Adds the payload's tail and stops before the envelope's. This last state is not saved, because
  // the next version may put more operations ahead of the tail.
  running.update(std::string_view(bytes_).substr(hashed, bytes_.size() - envelopeTail_.size() - hashed));
  const std::string sealText = hexLower(mac_.finish(running));
  WorkspaceResult<ApplyJournalCodec::TextFrame> envelope = ApplyJournalCodec::encodeEnvelopeFrame(sealText);
  // The head is written over the old one in place, so any other length would overrun the payload
  // or leave a gap.
  if (!envelope || envelope->head.size() != envelopeHeadSize_) {
    return invalid();
  }
  std::memcpy(bytes_.data(), envelope->head.data(), envelopeHeadSize_);
  return {};
}

}  // namespace zorvat::workspace
