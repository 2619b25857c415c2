/*
 * Both calls ignore their arguments and report failure every time.
 */
#include "mci/mci.h"

MCIERROR mciSendStringA(const char*, char*, unsigned, void*) { return mci::internalError; }
bool mciGetErrorStringA(MCIERROR, char*, unsigned) { return false; }
