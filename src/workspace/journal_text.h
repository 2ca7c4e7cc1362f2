#pragma once
// The bytes of the journal file, kept from one version to the next so that a rewrite costs what
// the record changed rather than the whole journal: each operation is encoded once and its bytes
// are replaced in place when the record changes it, new operations go after the last, and the
// seal resumes from the inner hash kept at the end of the last unchanged operation. One buffer
// holds the file and keeps its capacity, so a version is written from memory already in use.
// The bytes are always exactly what ApplyJournalCodec gives for the whole envelope.
//
//   JournalText text(key);
//   auto bytes = text.render(payload);        // the first version: everything encoded
//   payload.operations[3].backup_cleaned = true;
//   text.changed(3);
//   bytes = text.render(payload);             // operation 3 encoded again, hashed from it on

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.h"
#include "workspace/engine_error.h"
#include "workspace/journal_payload.h"

namespace zorvat::workspace {

class JournalText {
 public:
  // `key`: the sealing key; only its hash states are kept.
  explicit JournalText(std::string_view key);

  // The operation at `index` changed in memory since the last render.
  void changed(std::size_t index);
  // The sealed file for `payload`: operations past the last render's are new, those named by
  // changed() are encoded again, the others are taken as they were. `invalid` when the payload
  // cannot be encoded; the next render then starts afresh. The view lasts until the next call.
  WorkspaceResult<std::string_view> render(const DoATaskWorkspaceApplyJournalPayload& payload);

 private:
  struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
  };

  void startOver(const std::string& payloadHead);
  // Where the bytes after the last operation (or after the payload's head) begin.
  std::size_t operationsEnd() const;
  WorkspaceResult<void> replaceChanged(const DoATaskWorkspaceApplyJournalPayload& payload, std::size_t& firstChanged);
  WorkspaceResult<void> appendNew(const DoATaskWorkspaceApplyJournalPayload& payload);
  // Hashes from the end of operation `first - 1` (the payload's head for 0) and writes the seal.
  WorkspaceResult<void> seal(std::size_t first);

  ResumableHmacSha256 mac_;
  // The whole file: the envelope's head (the seal in it), the payload, the envelope's tail.
  std::string bytes_;
  std::size_t envelopeHeadSize_ = 0;  // 0: nothing kept, the next render starts over
  std::string envelopeTail_;
  std::string payloadHead_;
  // Where each operation's bytes stand in bytes_.
  std::vector<Span> operations_;
  // inner_[i]: the inner hash after the payload's bytes up to the end of operation i - 1 (the
  // payload's head for i = 0).
  std::vector<Sha256Stream> inner_;
  std::vector<std::size_t> changed_;
};

}  // namespace zorvat::workspace
