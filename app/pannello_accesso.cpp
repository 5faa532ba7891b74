#include "app/pannello_accesso.h"

#include <sys/random.h>

#include <charconv>

namespace Accesso {
namespace {

constexpr std::string_view prefissoAzione = "/azione/";

bool unoTra(const std::vector<std::string>& copie, const std::vector<std::string>& ammessi) {
  if (copie.size() != 1) return false;
  for (const auto& a : ammessi)
    if (copie[0] == a) return true;
  return false;
}

bool biscottoGiusto(const Domanda& d, const Attese& a) {
  const std::string nome = nomeBiscotto(a.porta);
  for (const auto& intestazione : d.biscotti)
    if (auto v = valoreBiscotto(intestazione, nome); v && ugualiInTempoCostante(*v, a.gettone)) return true;
  return false;
}

std::string minuscolo(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

std::optional<Rotta> rotta(std::string_view percorso) {
  if (percorso == "/") return Rotta::pagina;
  if (percorso == "/pannello.css") return Rotta::stile;
  if (percorso == "/pannello.js") return Rotta::programma;
  if (percorso == "/favicon.svg") return Rotta::icona;
  if (percorso == "/stato") return Rotta::stato;
  if (percorso == "/eventi") return Rotta::eventi;
  if (percorso == "/consegna") return Rotta::consegna;
  if (percorso == "/modifiche") return Rotta::modifiche;
  if (percorso == "/terminale") return Rotta::terminale;
  if (percorso.starts_with(prefissoAzione) && percorso.size() > prefissoAzione.size() &&
      percorso.find('/', prefissoAzione.size()) == std::string_view::npos)
    return Rotta::azione;
  return std::nullopt;
}

std::string_view metodoDi(Rotta r) { return r == Rotta::azione ? "POST" : "GET"; }

Verdetto decidi(const Domanda& d, const Attese& a) {
  const std::string porta = std::to_string(a.porta);
  // A page of another site that made its name point at 127.0.0.1 still
  // sends its own name as Host.
  if (!unoTra(d.host, {"127.0.0.1:" + porta, "localhost:" + porta})) return {403};
  const bool biscotto = biscottoGiusto(d, a);
  if (a.gettone.empty() || !(biscotto || (d.gettone && ugualiInTempoCostante(*d.gettone, a.gettone)))) return {403};

  const auto r = rotta(d.percorso);
  if (!r) return {404};
  if (d.metodo != metodoDi(*r)) return {405};

  // Another page may ask here with our cookie (one served on another port of
  // this machine is the same site): its browser names the page's origin, and
  // then we refuse, an action or an event stream alike. Our own page's GETs
  // carry no Origin.
  if (!d.origine.empty() && !unoTra(d.origine, {"http://127.0.0.1:" + porta, "http://localhost:" + porta}))
    return {403};
  // A page's images and scripts name no origin, but the browser says where
  // they come from: only our own page ("same-origin") or the person ("none":
  // an address typed or opened from a terminal) may reach anything but the
  // page itself, which a link from elsewhere may open with the token in it.
  if (!d.sito.empty() && *r != Rotta::pagina && !unoTra(d.sito, {"same-origin", "none"})) return {403};

  if (*r == Rotta::azione) {
    // Only JSON: a form on another site cannot send it without asking first.
    if (d.tipo.size() != 1 || minuscolo(d.tipo[0]).rfind("application/json", 0) != 0) return {415};
  }

  // A body in pieces has no length to check before it is read: the page
  // always sends one whole, with its length.
  if (d.aPezzi) return {411};
  if (d.lunghezza.size() > 1) return {400};
  if (d.lunghezza.size() == 1) {
    const std::string& testo = d.lunghezza[0];
    uint64_t n = 0;
    auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
    if (errore == std::errc::result_out_of_range) return {413};
    if (testo.empty() || errore != std::errc() || fine != testo.data() + testo.size()) return {400};
    if (n > a.limite) return {413};
    if (n > 0 && *r != Rotta::azione) return {400};
  }

  return {0, d.gettone.has_value() && !biscotto};
}

std::string nomeBiscotto(int porta) { return "drumo_pannello_" + std::to_string(porta); }

std::string biscotto(int porta, std::string_view gettone) {
  return nomeBiscotto(porta) + "=" + std::string(gettone) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> valoreBiscotto(std::string_view intestazione, std::string_view nome) {
  size_t i = 0;
  while (i < intestazione.size()) {
    size_t fine = intestazione.find(';', i);
    if (fine == std::string_view::npos) fine = intestazione.size();
    std::string_view coppia = intestazione.substr(i, fine - i);
    while (!coppia.empty() && (coppia.front() == ' ' || coppia.front() == '\t')) coppia.remove_prefix(1);
    if (size_t uguale = coppia.find('='); uguale != std::string_view::npos && coppia.substr(0, uguale) == nome) {
      std::string_view valore = coppia.substr(uguale + 1);
      while (!valore.empty() && (valore.back() == ' ' || valore.back() == '\t')) valore.remove_suffix(1);
      return std::string(valore);
    }
    i = fine + 1;
  }
  return std::nullopt;
}

bool ugualiInTempoCostante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diverso = 0;
  for (size_t i = 0; i < a.size(); ++i) diverso |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diverso == 0;
}

std::string nuovoGettone() {
  unsigned char byte[32];
  if (getentropy(byte, sizeof byte) != 0) return "";
  static const char cifre[] = "0123456789abcdef";
  std::string testo;
  for (unsigned char b : byte) {
    testo += cifre[b >> 4];
    testo += cifre[b & 15];
  }
  return testo;
}

}  // namespace Accesso
