// Who may talk to the panel, decided from a request's head alone: the
// panel can move a project's trunk, so a request passes only with the
// token, for our own host name, by the right method, from our own page, and
// small enough. Pure functions, so each refusal is tested without a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Accesso {

/// What the panel serves, and by which method.
enum class Rotta { pagina, stile, programma, icona, stato, eventi, consegna, modifiche, terminale, azione };

/// The route of a path (without the query), or nothing for a path we do not
/// serve. "/azione/NOME" is an action route for any NOME: which actions exist
/// is the server's business.
std::optional<Rotta> rotta(std::string_view percorso);

/// The one method a route answers: "POST" for actions, "GET" for the rest.
std::string_view metodoDi(Rotta rotta);

/// The head of one request, as the server read it. Headers that may come
/// more than once keep every copy, so a second Host cannot slip past.
struct Domanda {
  std::string metodo;
  std::string percorso;
  std::vector<std::string> host;
  std::vector<std::string> origine;
  std::vector<std::string> sito;            // every Sec-Fetch-Site header
  std::vector<std::string> biscotti;        // every Cookie header
  std::vector<std::string> tipo;            // every Content-Type header
  std::optional<std::string> gettone;       // the token given in the address (?t=)
  std::vector<std::string> lunghezza;       // every Content-Length header
  bool aPezzi = false;                      // Transfer-Encoding: chunked, length unknown: refused
};

/// What the server expects: its port, its token, the largest body it reads.
struct Attese {
  int porta = 0;
  std::string gettone;
  uint64_t limite = 64 * 1024;
};

struct Verdetto {
  /// 0: the request passes; otherwise the HTTP status to answer, with no
  /// more than a short reason.
  int stato = 0;
  /// The token came in the address: the answer sets it as a cookie, so the
  /// page's own requests carry it without it showing in the address bar.
  bool posaBiscotto = false;
  bool operator==(const Verdetto&) const = default;
};

Verdetto decidi(const Domanda& domanda, const Attese& attese);

/// The cookie's name carries the port: cookies do not tell ports apart, and
/// two panels on one machine must not overwrite each other's token.
std::string nomeBiscotto(int porta);

/// The Set-Cookie value for the token: HttpOnly and SameSite=Strict, so the
/// page's scripts cannot read it and no other site's page can send it.
std::string biscotto(int porta, std::string_view gettone);

/// The value of cookie `nome` in one Cookie header, if present.
std::optional<std::string> valoreBiscotto(std::string_view intestazione, std::string_view nome);

/// Compares two tokens in a time that does not depend on where they differ.
bool ugualiInTempoCostante(std::string_view a, std::string_view b);

/// A new token: 32 bytes from the system's random source, in hexadecimal.
/// Empty when the source cannot be read, and then no panel is served.
std::string nuovoGettone();

}  // namespace Accesso
