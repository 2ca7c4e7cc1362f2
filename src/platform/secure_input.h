#pragma once
// Secure event input: while a password field (or any application asking for it) holds it, key
// events are hidden from taps and other applications.

namespace zorvat {

class SecureInputPort {
 public:
  virtual ~SecureInputPort() = default;
  // Whether any process has secure event input switched on now.
  virtual bool isSecureEventInputEnabled() = 0;
};

}  // namespace zorvat
