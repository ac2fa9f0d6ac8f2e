// The four digest objects. They carry a value and compute nothing. The lock covers only their dirty flag, saving and
// loading: threads that share one agree among themselves on who touches the value. A change from inside the object's
// own save or load is refused all the same.
#pragma once

#include "sdk/qxValues.h"

namespace vaq {

template <DigestType Type>
struct CDigest
{
    static constexpr LONG Version = 1;

    // The value is all zeros. Null when memory ran out.
    static CRefPtr<IDigest> Create();
};

using CDigest16 = CDigest<DigestType_16>;
using CDigest20 = CDigest<DigestType_20>;
using CDigest32 = CDigest<DigestType_32>;
using CDigest64 = CDigest<DigestType_64>;

} // namespace vaq
