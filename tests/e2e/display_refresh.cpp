// Sets the display's current mode again, so that Wine rebuilds what it knows of the display,
// density included, from what this process read at its start. The end-to-end tests start it
// after they change the density.

#include <windows.h>

int main() {
  return ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL
             ? 0
             : 1;
}
