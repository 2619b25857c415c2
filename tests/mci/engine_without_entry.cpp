// A module under the sound engine's file name that lacks its entry, as a
// stale or foreign library of that name would.
extern "C" [[gnu::visibility("default")]] int svirac_unrelated_function() {
    return 0;
}
