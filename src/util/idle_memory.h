// Keeps the C heap small while the program idles: it works in short bursts (a
// command, a rotation, an update check, the page's traffic) between long idle
// stretches, and glibc keeps what a burst freed unless asked to give it back.
// Any thread may call these.
#pragma once

namespace orbilux {

// Once, at start-up, before any other thread exists: the many mostly
// sleeping threads share two arenas.
void configure_heap();

// Gives the heap's free pages back to the system (a few milliseconds at
// most); for the end of a burst of work.
void release_free_heap();

}  // namespace orbilux
