// The settings window of the test generator SnPlugTest, in a library of its
// own (sngen/ui/SnPlugTestWin.so) that the generator loads only when the host
// gives it a parent window: hosts without a screen never load Qt through it.
// The parent is the host's QWidget; the window is its child.
#pragma once

#include "SnPlugTestBlob.h"

extern "C" {
// A new window inside parent showing the blob; its size in pixels. Null
// when it cannot be made.
typedef void* (*SnptWinCreateFn)(void* parent, const sngen::TestBlob* blob, int* width, int* height);
// The controls from the blob.
typedef void (*SnptWinFillFn)(void* window, const sngen::TestBlob* blob);
// The blob from the controls: 1, or 0 (blob unchanged) when a control holds
// no valid value.
typedef int (*SnptWinReadFn)(void* window, sngen::TestBlob* blob);
typedef void (*SnptWinShowFn)(void* window, int show);
typedef void (*SnptWinDestroyFn)(void* window);
}
