/*
 * wxIMPLEMENT_APP supplies the program's entry point, which creates and runs a CQLTWinApp.
 */
#include "core/gui/QLTWinApp.h"

wxIMPLEMENT_APP(CQLTWinApp);
