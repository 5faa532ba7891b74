/* drumo_coppie: times programs side by side, as pairs that alternate.
 *   drumo_coppie USCITA COPPIE RISCALDO  INGRESSO_A PROGRAMMA_A [ARG...] [--- INGRESSO_B PROGRAMMA_B [ARG...]]
 * Runs A and B COPPIE times each, pair after pair, A then B in even pairs and
 * B then A in odd ones, so that a change of load on a shared machine falls
 * on both alike and neither always runs second, after RISCALDO unrecorded
 * pairs. Each child gets its INGRESSO on standard input and /dev/null for
 * its output; it is timed from just before fork to the return of wait4,
 * and any child that does not exit with 0 stops the run. USCITA gets one
 * line per pair: the wall-clock nanoseconds of A and of B (0 without B), the
 * peak resident kilobytes of A and of B, and the processor time (user and
 * system) in nanoseconds of A and of B. Written in C and linked
 * statically, it adds no start-up of its own to what it measures. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct programma {
  const char* ingresso;
  char** argomenti;
};

static long long adesso(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* One run: its wall-clock nanoseconds, or -1, its peak resident kilobytes
 * and its processor nanoseconds. */
static long long corri(const struct programma* p, long* picco, long long* cpu) {
  const long long inizio = adesso();
  pid_t figlio = fork();
  if (figlio < 0) return -1;
  if (figlio == 0) {
    int ingresso = open(p->ingresso, O_RDONLY);
    int nulla = open("/dev/null", O_WRONLY);
    if (ingresso < 0 || nulla < 0 || dup2(ingresso, 0) < 0 || dup2(nulla, 1) < 0) _exit(126);
    execv(p->argomenti[0], p->argomenti);
    _exit(127);
  }
  int stato = 0;
  struct rusage uso;
  memset(&uso, 0, sizeof uso);
  while (wait4(figlio, &stato, 0, &uso) < 0)
    if (errno != EINTR) return -1;
  const long long fine = adesso();
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
    fprintf(stderr, "drumo_coppie: %s non è finito bene (stato %d)\n", p->argomenti[0], stato);
    return -1;
  }
  *picco = uso.ru_maxrss;
  *cpu = (long long)(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1000000000LL +
         (long long)(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) * 1000LL;
  return fine - inizio;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr,
            "Uso: drumo_coppie USCITA COPPIE RISCALDO INGRESSO_A PROGRAMMA_A [ARG...] [--- INGRESSO_B PROGRAMMA_B "
            "[ARG...]]\n");
    return 2;
  }
  const int coppie = atoi(argv[2]), riscaldo = atoi(argv[3]);
  struct programma a = {argv[4], argv + 5}, b = {NULL, NULL};
  for (int i = 5; i < argc; ++i) {
    if (strcmp(argv[i], "---") != 0) continue;
    argv[i] = NULL;
    if (i + 2 >= argc) return 2;
    b.ingresso = argv[i + 1];
    b.argomenti = argv + i + 2;
    break;
  }
  FILE* uscita = fopen(argv[1], "w");
  if (!uscita || coppie <= 0) return 2;
  for (int i = -riscaldo; i < coppie; ++i) {
    long pa = 0, pb = 0;
    long long ta, tb = 0, ca = 0, cb = 0;
    if (b.argomenti && (i & 1)) {
      tb = corri(&b, &pb, &cb);
      ta = corri(&a, &pa, &ca);
    } else {
      ta = corri(&a, &pa, &ca);
      if (b.argomenti) tb = corri(&b, &pb, &cb);
    }
    if (ta < 0 || tb < 0) return 1;
    if (i >= 0) fprintf(uscita, "%lld %lld %ld %ld %lld %lld\n", ta, tb, pa, pb, ca, cb);
  }
  return fclose(uscita) == 0 ? 0 : 1;
}
