// SPDX-License-Identifier: MIT
// The picture worker alone, for tests and benchmarks.
#include "sandbox/qt/PictureWorker.h"

int main() {
    return sandbox::RunPictureWorker();
}
