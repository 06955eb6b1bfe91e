// The tests' name for the project's SHA-256.
#pragma once

#include "platform/sha256.h"

namespace dh::test {
using platform::Sha256;
using platform::sha256Hex;
using platform::toHex;
}  // namespace dh::test
