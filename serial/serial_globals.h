#pragma once

#include <QString>

#include <cstdint>

// The port choice and settings live outside the window, one instance for the program.
extern std::int16_t SelectedPort; // list index of Combo1 + 1 last chosen; 0 before any choice
extern std::int16_t OpenPortNo;   // port this program has open; 0 when none
extern QString CommSettings;      // "baud,parity,data,stop", for example 9600,N,8,1
extern QString ParityLetter;      // "N", "O" or "E"
