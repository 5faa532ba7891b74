/* drumo_pavimento: the floor under every drumo hook figure. It does only what
 * any hook must do, read its standard input and the registry file whole, and
 * exits; written in C and linked statically, it starts as fast as a program
 * can here, so the difference to drumo hook is everything drumo adds:
 * starting a C++ program, deciding, answering.
 *   drumo_pavimento REGISTRO < evento.json */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

/* The whole file in one buffer of its own size, as a reader that wastes
 * nothing would hold it. */
static size_t tutto(int fd) {
  struct stat st;
  size_t capacita = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? (size_t)st.st_size + 1 : 65536;
  char* testo = malloc(capacita);
  size_t letti = 0;
  if (!testo) return 0;
  for (;;) {
    if (letti == capacita) {
      char* piu = realloc(testo, capacita *= 2);
      if (!piu) break;
      testo = piu;
    }
    ssize_t n = read(fd, testo + letti, capacita - letti);
    if (n <= 0) break;
    letti += (size_t)n;
  }
  /* Kept, so the reads are not optimised away. */
  volatile char ultimo = letti ? testo[letti - 1] : 0;
  (void)ultimo;
  free(testo);
  return letti;
}

int main(int argc, char** argv) {
  size_t letti = tutto(0);
  if (argc > 1) {
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      letti += tutto(fd);
      close(fd);
    }
  }
  (void)letti;
  return 0;
}
