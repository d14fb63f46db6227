// Standard input on Windows: ReadFile on the input handle (a console, a pipe or a file); a
// console's CR LF line ends reach the console as they are (a command line's CR is dropped
// there).
#include <io.h>
#include <windows.h>

#include "inputreader.h"

namespace brixola {

long ReadInput(int fd, char* into, unsigned long max) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD n = 0;
  if (h == INVALID_HANDLE_VALUE || !ReadFile(h, into, max, &n, nullptr)) return -1;
  return static_cast<long>(n);
}

}  // namespace brixola
