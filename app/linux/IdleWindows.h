#pragma once

// The program runs its own message loop, so the framework may let its
// windows' vertical blanks rest while nothing on them changes, and handle,
// before the loop sleeps, the X events that a round trip read into Xlib's
// queue (our patch of the framework; a plug-in's host drives its loop, so the
// plug-ins keep the framework's blanks). Message thread, once, before the
// first window opens.
void letWindowsRestWhenIdle();
