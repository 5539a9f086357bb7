#pragma once

// The program runs its own message loop, so it lets the framework idle there
// (our patches of the framework; a plug-in's host drives its loop, so the
// plug-ins keep the framework's ways):
// - the timers are kept by the loop, which waits for the first that is due
//   and calls it, with no thread of their own;
// - the windows' vertical blanks rest while nothing on them changes, and
//   before the loop sleeps, what Xlib holds goes out and what it has read is
//   handled.
// Message thread, once, before the first timer starts and the first window
// opens; returns false if the timers already run on their own thread.
bool idleOnTheMessageLoop();
