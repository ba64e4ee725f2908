// A library that only a variable of the environment brings into the program (SDL_DYNAMIC_API
// names it): loading it leaves the file "named-library-loaded" in the current folder and a line on
// standard error, so a test sees whether the program let its caller choose code to run.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void loaded(void) {
  static const char words[] = "named library loaded\n";
  int fd = open("named-library-loaded", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  if (write(2, words, strlen(words)) < 0) return;
}
