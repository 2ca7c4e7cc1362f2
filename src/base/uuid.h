#pragma once
// Random bytes from the kernel (getrandom) and random (version 4) UUID texts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorvat {

// Fills the buffer from the kernel's random source; retries on EINTR, aborts only if the kernel
// has no random source at all.
void randomBytes(std::span<std::uint8_t> out);

// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", 36 characters.
std::string uuidV4Upper();
std::string uuidV4Lower();

// True for the 36-character 8-4-4-4-12 hexadecimal form (either case).
bool isUuidText(std::string_view text);

}  // namespace zorvat
