#pragma once
// Where the running executable lies. What ships with it (the text recogniser's module, the fonts'
// configuration) lies beside it, wherever it was built, copied or installed to.

#include <string>

namespace zorvat {

// The folder of the running executable, resolved by the kernel (so neither a relative start nor a
// link through which it was started matters); empty when it cannot be read.
std::string executableFolder();

}  // namespace zorvat
