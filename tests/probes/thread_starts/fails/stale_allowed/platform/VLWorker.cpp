// clang-format off
// A probe, spelled as it is on purpose.
// The worker no longer starts a thread: its place on the list has gone stale.
void startWorker() { }
