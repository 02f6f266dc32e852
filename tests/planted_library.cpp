// A library of no use, to stand for one that somebody dropped into a game folder or beside the
// program under a name the program loads, such as comctl32.dll. The tests show that it is never
// loaded by name.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
