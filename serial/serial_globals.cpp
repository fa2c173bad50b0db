/*
 * Defines the program-wide port state; numbers start at 0, strings empty.
 */
#include "serial_globals.h"

std::int16_t SelectedPort = 0;
std::int16_t OpenPortNo = 0;
QString CommSettings;
QString ParityLetter;
