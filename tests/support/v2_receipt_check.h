#pragma once
// A V2 receipt checked the way a receiver checks it, outside this code base: python3's json,
// hashlib and hmac read the line, prove it is the canonical text (compact, keys sorted, "/" not
// escaped), set contentSha256 and the signature back to "" and compare SHA-256 and HMAC-SHA256
// under the key with what the receipt carries.
//
//   EXPECT_EQ(testsupport::checkV2Receipt(receiptLine, std::string(64, 'a')), "ok");

#include <unistd.h>

#include <string>

#include "support/subprocess.h"

namespace zorvat::testsupport {

inline constexpr char kV2ReceiptCheckScript[] = R"(
import base64, hashlib, hmac, json, sys
line = sys.stdin.buffer.read()
key = bytes.fromhex(sys.argv[1])
if not line.endswith(b'\n') or line.count(b'\n') != 1:
    print('not one line'); sys.exit(0)
line = line[:-1]
def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(',', ':'), ensure_ascii=False).encode()
receipt = json.loads(line)
if canonical(receipt) != line:
    print('not canonical'); sys.exit(0)
digest = receipt['contentSha256']
signature = receipt['authentication']['signatureBase64Url']
receipt['contentSha256'] = ''
receipt['authentication']['signatureBase64Url'] = ''
signing = canonical(receipt)
if hashlib.sha256(signing).hexdigest() != digest:
    print('digest differs'); sys.exit(0)
if len(signature) != 43 or any(c in signature for c in '+/='):
    print('signature not base64url'); sys.exit(0)
expected = base64.urlsafe_b64encode(hmac.new(key, signing, hashlib.sha256).digest()).rstrip(b'=').decode()
print('ok' if hmac.compare_digest(expected, signature) else 'signature differs')
)";

// "ok", or what failed ("no python3" when it cannot run). `receiptLine` ends with its "\n".
inline std::string checkV2Receipt(const std::string& receiptLine, const std::string& keyHex) {
  // The system's interpreter when there is one: a version manager's shim costs a second a call.
  const bool system = ::access("/usr/bin/python3", X_OK) == 0;
  Subprocess::Options options;
  options.arguments = {"-c", kV2ReceiptCheckScript, keyHex};
  if (!system) options.arguments.insert(options.arguments.begin(), "python3");
  Subprocess python(system ? "/usr/bin/python3" : "/usr/bin/env", options);
  python.write(receiptLine);
  python.closeStdin();
  const auto answer = python.readLine();
  (void)python.waitForExit();
  return answer ? *answer : "no python3";
}

}  // namespace zorvat::testsupport
