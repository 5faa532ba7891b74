#include "core/sistema/processo.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using Orologio = std::chrono::steady_clock;

Sistema::Comando shell(const std::string& riga, double limite = 10) {
  Sistema::Comando c;
  c.argomenti = {"/bin/sh", "-c", riga};
  c.limite = limite;
  return c;
}

double secondiDa(Orologio::time_point inizio) {
  return std::chrono::duration<double>(Orologio::now() - inizio).count();
}

TEST(Processo, UscitaPiuGrandeDiUnTuboArrivaIntera) {
  // Several megabytes: a runner that waits for the exit before reading
  // deadlocks on a full pipe, one that stops at the first short read loses bytes.
  std::string attesa;
  for (int i = 0; i < 300000; ++i) attesa += "0123456789\n";
  auto c = shell("yes 0123456789 | head -n 300000");
  c.tenuti = 0;  // all of it, as git's output is kept
  auto r = Sistema::esegui(c);
  EXPECT_TRUE(r.avviato);
  EXPECT_FALSE(r.scaduto);
  EXPECT_EQ(r.stato, 0);
  EXPECT_EQ(r.uscita.size(), attesa.size());
  EXPECT_TRUE(r.uscita == attesa);
  EXPECT_EQ(r.tralasciati, 0u);
}

// A verification that prints a gigabyte was kept whole in memory, and a
// second one beside it could take the application down. Only the last
// 64 KiB are kept, the end that says what went wrong; the rest is counted.
TEST(Processo, DiUnGigabyteTieneLUltimaParte) {
  const size_t giga = size_t(1) << 30;
  auto r = Sistema::esegui(shell("head -c 1073741824 /dev/zero; echo; echo fine", 120));
  EXPECT_TRUE(r.avviato);
  EXPECT_EQ(r.stato, 0);
  ASSERT_EQ(r.uscita.size(), Sistema::Comando::ultimiByte);
  EXPECT_TRUE(r.uscita.ends_with("\nfine\n"));
  EXPECT_EQ(r.tralasciati + r.uscita.size(), giga + 6);
  EXPECT_LE(r.uscita.capacity(), 4 * Sistema::Comando::ultimiByte);
}

TEST(Processo, StatoEFlussi) {
  struct Caso {
    const char* nome;
    std::string riga;
    bool erroriInUscita;
    int stato;
    std::string uscita;
  };
  const std::vector<Caso> casi = {
      // Standard error joins the captured bytes in order when asked.
      {"errori uniti", "echo fuori; echo dentro >&2; exit 3", true, 3, "fuori\ndentro\n"},
      // ...and goes nowhere otherwise, without hiding the exit status.
      {"errori scartati", "echo fuori; echo dentro >&2; exit 3", false, 3, "fuori\n"},
      // A death by signal is told apart from an exit.
      {"segnale", "echo prima; kill -TERM $$", true, 128 + SIGTERM, "prima\n"},
      // Bytes that are not text come back untouched.
      {"byte qualsiasi", "printf 'a\\000b\\377'", true, 0, std::string("a\0b\xff", 4)},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto c = shell(caso.riga);
    c.erroriInUscita = caso.erroriInUscita;
    auto r = Sistema::esegui(c);
    EXPECT_TRUE(r.avviato);
    EXPECT_FALSE(r.scaduto);
    EXPECT_EQ(r.stato, caso.stato);
    EXPECT_EQ(r.uscita, caso.uscita);
  }
}

TEST(Processo, CartellaAmbienteEIngresso) {
  Supporto::CartellaTemporanea cartella;
  auto c = shell("pwd; printf '%s|%s\\n' \"$DRUMO_PROVA\" \"$HOME\"; cat");
  c.cartella = cartella.percorso();
  // An extra variable is added, an existing one is overridden.
  c.ambiente = {{"DRUMO_PROVA", "sì"}, {"HOME", "/altrove"}};
  // With /dev/null on standard input cat ends at once instead of waiting.
  c.ingressoNullo = true;
  auto r = Sistema::esegui(c);
  EXPECT_FALSE(r.scaduto);
  EXPECT_EQ(r.stato, 0);
  EXPECT_EQ(r.uscita, cartella.percorso() + "\nsì|/altrove\n");
}

TEST(Processo, AvvioImpossibile) {
  Supporto::CartellaTemporanea cartella;
  Sistema::Comando mancante;
  mancante.argomenti = {cartella / "non-esiste"};
  Sistema::Comando altrove = shell("true");
  altrove.cartella = cartella / "non-esiste";
  for (const auto& c : {mancante, altrove, Sistema::Comando{}}) {
    auto r = Sistema::esegui(c);
    EXPECT_FALSE(r.avviato);
    EXPECT_FALSE(r.scaduto);
    EXPECT_EQ(r.uscita, "");
  }
}

TEST(Processo, AlLimiteMuoreTuttoIlGruppo) {
  Supporto::CartellaTemporanea cartella;
  const std::string segno = cartella / "ancora-vivo";
  // The shell waits on a child that would leave a mark after the limit: both
  // must die at the limit, not only the process we started.
  auto c = shell("echo parto; (sleep 1; touch " + Supporto::citato(segno) + ") & sleep 30", 0.5);
  auto inizio = Orologio::now();
  auto r = Sistema::esegui(c);
  double durata = secondiDa(inizio);
  EXPECT_TRUE(r.avviato);
  EXPECT_TRUE(r.scaduto);
  EXPECT_EQ(r.stato, 128 + SIGKILL);
  EXPECT_EQ(r.uscita, "parto\n");  // what came before the kill is kept
  EXPECT_GE(durata, 0.45);
  EXPECT_LT(durata, 1.5);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Supporto::esiste(segno));
}

TEST(Processo, FermatoDalChiamanteMuoreTuttoIlGruppo) {
  Supporto::CartellaTemporanea cartella;
  const std::string segno = cartella / "ancora-vivo";
  auto c = shell("echo parto; (sleep 1; touch " + Supporto::citato(segno) + ") & sleep 30", 20);
  // The output reaches the caller's function as it comes.
  std::string visto;
  c.ricevuto = [&](std::string_view pezzo) { visto += pezzo; };
  c.fermato = [&] { return !visto.empty(); };
  auto inizio = Orologio::now();
  auto r = Sistema::esegui(c);
  EXPECT_LT(secondiDa(inizio), 5.0);
  EXPECT_TRUE(r.fermato);
  EXPECT_FALSE(r.scaduto);
  EXPECT_EQ(r.stato, 128 + SIGKILL);
  EXPECT_EQ(visto, "parto\n");
  EXPECT_EQ(r.uscita, "parto\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(Supporto::esiste(segno));

  // A child that ends on its own is not stopped, whatever is asked after.
  auto fine = shell("exit 3");
  fine.fermato = [] { return false; };
  r = Sistema::esegui(fine);
  EXPECT_FALSE(r.fermato);
  EXPECT_EQ(r.stato, 3);
}

TEST(Processo, UnDescrittoreComeIngresso) {
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  ASSERT_EQ(write(tubo[1], "dal tubo\n", 9), 9);
  close(tubo[1]);
  auto c = shell("cat");
  c.ingresso = tubo[0];
  auto r = Sistema::esegui(c);
  close(tubo[0]);
  EXPECT_EQ(r.stato, 0);
  EXPECT_EQ(r.uscita, "dal tubo\n");
}

TEST(Processo, UnFiglioCheTieneIlTuboNonBloccaOltreIlLimite) {
  // The shell exits at once but its background child still holds the pipe:
  // reading "to the end" would wait 30 seconds.
  auto inizio = Orologio::now();
  auto r = Sistema::esegui(shell("sleep 30 & echo ciao", 1));
  double durata = secondiDa(inizio);
  EXPECT_LT(durata, 2.0);
  // The shell itself finished well in time, with its own status.
  EXPECT_FALSE(r.scaduto);
  EXPECT_EQ(r.stato, 0);
  EXPECT_EQ(r.uscita, "ciao\n");
}

TEST(Processo, UnNipoteFuggitoDalGruppoNonBlocca) {
  Supporto::CartellaTemporanea cartella;
  const std::string filePid = cartella / "pid";
  // The grandchild leaves the group in a session of its own, so the group
  // kill cannot reach it, and keeps the pipe open for 30 seconds.
  Sistema::Comando c;
  c.argomenti = {"/usr/bin/perl", "-MPOSIX", "-e",
                 "if (fork) { sleep 30 } else { POSIX::setsid(); open(my $f, '>', $ARGV[0]); "
                 "print $f $$; close($f); sleep 30 }",
                 filePid};
  c.limite = 1;
  auto inizio = Orologio::now();
  auto r = Sistema::esegui(c);
  double durata = secondiDa(inizio);
  EXPECT_TRUE(r.scaduto);
  EXPECT_LT(durata, 2.0);
  std::string pid = Supporto::leggi(filePid);
  if (!pid.empty()) kill(pid_t(std::stol(pid)), SIGKILL);
}

}  // namespace
