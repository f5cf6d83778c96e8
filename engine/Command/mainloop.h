// The engine thread's body and the process-wide engine state shared with the exported functions.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// The engine thread's handle while it runs (0 otherwise); exported calls compare with it to refuse
// calls made from inside callbacks.
extern std::atomic<pthread_t> g_vlcs_thread;
// Engine state: 0 stopped, 1 started without user, 2 user signed in. Written by exported functions.
extern std::atomic<int> g_vlcs_progStatus;
// Set when the engine thread takes the stop command; cleared by vl_cs_start.
extern std::atomic<bool> g_vlcs_quit;

// Rounds of the engine loop since the process began: a sleeping engine does not count up.
extern std::atomic<uint64_t> g_vlcs_rounds;

enum VlcsState { kVlcsStopped = 0, kVlcsStarted = 1, kVlcsLoggedIn = 2 };

bool vlcs_on_engine_thread();

// Takes commands from the command queue and handles them, one at a time in queue order, until the
// stop command; then answers every command still queued with -34 and releases the user.
void mainloop();
