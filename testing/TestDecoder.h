// SPDX-License-Identifier: MIT
// One bounded picture decoder for a whole test or benchmark process, on the real picture worker.
#pragma once

#include "sandbox/BoundedDecoder.h"

namespace glyphgrab::test {

inline sandbox::BoundedDecoder& TestDecoder() {
    static sandbox::BoundedDecoder decoder({GLYPHGRAB_TEST_PICTURE_WORKER});
    return decoder;
}

} // namespace glyphgrab::test
